// The message that can be silenced and the two-answer question, driven through their real modal
// loops: the answer comes from a click or the window's close button while the dialog runs.
#include "app/message_dialogs.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "support/temp_home.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

enum TAnswer { aYes, aNo, aCloseWindow };

// Runs the real form modally; once it shows, ticks the box when asked and answers.
struct TScriptedAnswer {
    TScriptedAnswer(TAnswer Answer, bool Tick) : answer(Answer), tick(Tick) {}
    TAnswer answer = aYes;
    bool tick = false;
    int shown = 0;
    QString caption, message, boxCaption;
    TModalResult operator()(TMessageWithOptionForm* form) {
        ++shown;
        caption = form->Caption();
        message = form->lblMessage->Caption();
        boxCaption = form->chkDontShowAgain->Caption();
        QTimer::singleShot(0, [form, a = answer, t = tick] {
            if (t)
                form->chkDontShowAgain->CheckBox()->click();
            switch (a) {
            case aYes:
                form->btnYes->Button()->click();
                break;
            case aNo:
                form->btnNo->Button()->click();
                break;
            case aCloseWindow:
                form->Widget()->close();
                break;
            }
        });
        return form->ShowModal();
    }
};

struct MessageWithOption : ::testing::Test {
    TempHome home;
    TRegistryOptionsManager store;
    void SetUp() override {
        store.SetRootPath("Software\\QuarnTest");
        OptionsManager = &store;
    }
    void TearDown() override {
        OptionsManager = nullptr;
        SetMessageFormRunner(nullptr);
    }
    int Ask(TScriptedAnswer& script, int defaultResult) {
        SetMessageFormRunner([&script](TMessageWithOptionForm* f) { return script(f); });
        return ShowMessageWithOption("CheckOpenQNInNewTab", "Quarn Favorites", "Repair the browsers?",
                                     defaultResult);
    }
};

} // namespace

TEST_F(MessageWithOption, AnswersAndTheSilencingSetting) {
    struct TCase {
        const char* name;
        TAnswer answer;
        bool tick;
        int expected;
        bool silenced; // the setting is false afterwards
    };
    const TCase cases[] = {
        {"yes", aYes, false, mrYes, false},
        {"no", aNo, false, mrNo, false},
        {"close button", aCloseWindow, false, mrCancel, false},
        {"ticked and yes", aYes, true, mrYes, true},
        {"ticked and closed", aCloseWindow, true, mrCancel, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        store.WriteBoolean("Messages\\CheckOpenQNInNewTab\\Show", true);
        TScriptedAnswer script{c.answer, c.tick};
        EXPECT_EQ(Ask(script, mrNo), c.expected);
        EXPECT_EQ(script.shown, 1);
        EXPECT_EQ(script.caption, "Quarn Favorites");
        EXPECT_EQ(script.message, "Repair the browsers?");
        EXPECT_EQ(script.boxCaption, GlobalText("Strings", 28));
        EXPECT_EQ(store.ReadBoolean("Messages\\CheckOpenQNInNewTab\\Show", true), !c.silenced);
    }
}

TEST_F(MessageWithOption, ASilencedMessageReturnsItsDefaultWithoutShowing) {
    TScriptedAnswer first{aNo, true};
    EXPECT_EQ(Ask(first, mrYes), mrNo);
    // The earlier answer was No; the silenced message now answers with the caller's default.
    TScriptedAnswer second{aNo, false};
    EXPECT_EQ(Ask(second, mrYes), mrYes);
    EXPECT_EQ(second.shown, 0);
    // Another key is not affected.
    SetMessageFormRunner([&second](TMessageWithOptionForm* f) { return second(f); });
    EXPECT_EQ(ShowMessageWithOption("OtherKey", "t", "m", mrYes), mrNo);
    EXPECT_EQ(second.shown, 1);
}

TEST_F(MessageWithOption, WithoutASettingsStoreTheMessageAlwaysShows) {
    OptionsManager = nullptr;
    for (int round = 0; round < 2; ++round) {
        TScriptedAnswer script{aYes, true};
        EXPECT_EQ(Ask(script, mrNo), mrYes);
        EXPECT_EQ(script.shown, 1);
    }
    EXPECT_TRUE(store.ReadBoolean("Messages\\CheckOpenQNInNewTab\\Show", true));
}

TEST(QuestionForm, EachWayOfEndingGivesItsResult) {
    struct TCase {
        const char* name;
        std::function<void(TQuestionForm*)> act;
        TModalResult expected;
    };
    const TCase cases[] = {
        {"first button", [](TQuestionForm* f) { f->btnOne->Button()->click(); }, QuestionResultOne},
        {"second button", [](TQuestionForm* f) { f->btnTwo->Button()->click(); }, QuestionResultTwo},
        {"close button", [](TQuestionForm* f) { f->Widget()->close(); }, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TQuestionForm form;
        form.SetCaption("Online synchronization");
        form.lblQuestion->SetCaption("Create a new account or use an existing one?");
        form.btnOne->SetCaption("New account");
        form.btnTwo->SetCaption("Existing account");
        form.btnTwo->SetDefault(true);
        QTimer::singleShot(0, [&] { c.act(&form); });
        EXPECT_EQ(form.ShowModal(), c.expected);
        EXPECT_FALSE(form.Widget()->isVisible());
    }
}
