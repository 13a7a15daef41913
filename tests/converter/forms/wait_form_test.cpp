// The wait window of the account calls: Cancel ends a request that the peer never answers, and the
// bar follows the time-out.
#include "converter/conv_protocol.h"
#include "converter/forms/wait_form.h"

#include "https_test_peer.h"
#include "platform/clock.h"
#include "support/temp_home.h"
#include "ui/std_controls.h"

#include <QTimer>
#include <gtest/gtest.h>

TEST(ConverterWaitWindow, CancelEndsTheWaitForARequestWithoutAnswer) {
    TempHome home;
    TTestCA ca("Wait window test CA");
    THttpsTestPeer peer(ca.Issue({"localhost"}, {"127.0.0.1"}));
    std::atomic<bool> held{false};
    peer.Handle("POST", "/silent", [&](const TPeerRequest&) {
        held = true;
        peer.HoldUntilStopped();
        return TPeerReply{};
    });
    TRMPTransportSecurity security;
    security.CAFile = ca.WriteCertFile(home.file("ca.pem"));

    TForm parent;
    parent.SetBounds(0, 0, 605, 395);
    parent.Show();
    TWaitForm* wait = ShowWaitForm(&parent);
    EXPECT_TRUE(wait->Visible());
    EXPECT_EQ(wait->Left(), (605 - wait->Width()) / 2);
    EXPECT_EQ(wait->btnCancel->Caption(), "Cancel");

    // The user clicks Cancel once the request is with the peer; only the click ends the wait
    // (a limit far beyond the test's own).
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (held.load())
            wait->btnCancel->Click();
    });
    clicker.start(20);
    THttpDataSender sender(security, 600000);
    std::unique_ptr<TRMPStorage> out;
    EXPECT_EQ(sender.SendCommand(peer.Url("/silent"), "gethost", nullptr, out,
                                 [wait] { return wait->NeedToBreak(); }),
              ConvCode::Breaked);
    EXPECT_FALSE(out);
    clicker.stop();
    CloseWaitForm(wait);
    peer.Stop();
}

TEST(ConverterWaitWindow, TheBarFillsInStepWithTheTimeOut) {
    TManualClock clock;
    TForm parent;
    parent.SetBounds(0, 0, 605, 395);
    TWaitForm* wait = ShowWaitForm(&parent, &clock);
    EXPECT_EQ(wait->TotalCount(), 75);
    struct TStep {
        int Ms, Position;
    };
    int elapsed = 0;
    for (const TStep& s :
         {TStep{200, 1}, TStep{1400, 9}, TStep{7500, 49}, TStep{15000, 100}, TStep{20000, 100}}) {
        clock.Advance(s.Ms - elapsed);
        elapsed = s.Ms;
        EXPECT_EQ(wait->ProgressBar1->Position(), s.Position) << s.Ms;
    }
    CloseWaitForm(wait);
}
