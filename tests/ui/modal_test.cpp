#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/std_controls.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

// Each case ends the modal loop from inside it in another way; a guard ends the loop after a
// generous limit so that a loop that would run forever fails instead of hanging.
namespace {
struct TModalGuard {
    bool Fired = false;
    void Arm(TForm* form) {
        QTimer::singleShot(20000, form->Widget(), [this, form] {
            Fired = true;
            form->SetModalResult(mrAbort);
        });
    }
};
} // namespace

TEST(ModalLoop, FormFreedDuringItsOwnLoopIsNotTouchedAfterwards) {
    auto* form = new TForm;
    form->SetBounds(0, 0, 200, 100);
    auto alive = form->Alive();
    QTimer::singleShot(0, [form] { delete form; });
    EXPECT_EQ(form->ShowModal(), mrCancel); // under ASan a read of the freed form fails here
    EXPECT_TRUE(alive.expired());
}

TEST(ModalLoop, FormReleasedAfterSettingItsResultKeepsTheResult) {
    auto* form = new TForm;
    auto alive = form->Alive();
    QTimer::singleShot(0, [form] {
        form->SetModalResult(mrOk);
        form->Release();
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_TRUE(WaitFor([&] { return alive.expired(); }, std::chrono::seconds(30), true));
}

TEST(ModalLoop, LoopEndsWhenTheWindowIsDestroyedOrHiddenFromOutside) {
    {
        TForm form;
        TModalGuard guard;
        guard.Arm(&form);
        QTimer::singleShot(0, [&form] { delete form.Widget(); }); // the host closed the window
        EXPECT_EQ(form.ShowModal(), mrCancel);
        EXPECT_FALSE(guard.Fired);
        EXPECT_EQ(form.Widget(), nullptr);
    }
    {
        TForm form;
        TModalGuard guard;
        guard.Arm(&form);
        QTimer::singleShot(0, [&form] { form.Widget()->hide(); });
        EXPECT_EQ(form.ShowModal(), mrCancel);
        EXPECT_FALSE(guard.Fired);
        EXPECT_FALSE(form.Modal());
    }
}

TEST(ModalLoop, LoopEndsWhenTheApplicationIsToldToEnd) {
    // The application's loop told to end while the window is modal and wants to stay: the modal
    // loop cannot run any more, so the window ends as cancelled and control goes back.
    TForm form;
    TModalResult result = mrNone;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        result = form.ShowModal();
        returned = true;
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(form.Modal());
}
