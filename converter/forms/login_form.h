#pragma once
// The login question of the online bookmark service: a small modal window captioned "Yahoo
// Login" with the labels "Login" and "Password", the edits edLogin and edPasswd (the password
// shown as "*") and the buttons "Ok" and "Cancel". The wizard installs it as the question every
// new online-bookmark tree asks before it sends anything (SetYahooLoginQuestion).
#include "ui/forms.h"

#include <QString>

class TButton;
class TEdit;
class TLabel;

class TLoginForm : public TForm {
public:
    explicit TLoginForm(TWinControl* Owner = nullptr);
    ~TLoginForm() override;

    // Shows the window filled with User and Password; OK copies both back and answers true,
    // Cancel (or closing the window) answers false and leaves them as they were.
    static bool Ask(TWinControl* Owner, QString& User, QString& Password);
    // The window Ask shows at this moment (null when none), for the program's own tests.
    static TLoginForm* Showing();

    TLabel *lblLogin = nullptr, *lblPasswd = nullptr;
    TEdit *edLogin = nullptr, *edPasswd = nullptr;
    TButton *btnOk = nullptr, *btnCancel = nullptr;
};
