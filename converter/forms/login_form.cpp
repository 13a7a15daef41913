#include "converter/forms/login_form.h"

#include "ui/std_controls.h"

namespace {
TLoginForm* g_showing = nullptr;
} // namespace

TLoginForm::TLoginForm(TWinControl* Owner) {
    SetCaption(QStringLiteral("Yahoo Login"));
    // The size first: a fixed border keeps the size the form has when it is set.
    SetBounds(0, 0, 300, 140);
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    if (auto* form = dynamic_cast<TForm*>(Owner)) {
        OwnerForm = form;
        Position = poOwnerFormCenter;
    }
    lblLogin = new TLabel(this);
    lblLogin->SetBounds(12, 16, 80, 20);
    lblLogin->SetCaption(QStringLiteral("Login"));
    edLogin = new TEdit(this);
    edLogin->SetBounds(96, 12, 188, 24);
    lblPasswd = new TLabel(this);
    lblPasswd->SetBounds(12, 50, 80, 20);
    lblPasswd->SetCaption(QStringLiteral("Password"));
    edPasswd = new TEdit(this);
    edPasswd->SetBounds(96, 46, 188, 24);
    edPasswd->SetPasswordChar(u'*');
    btnOk = new TButton(this);
    btnOk->SetBounds(96, 92, 90, 28);
    btnOk->SetCaption(QStringLiteral("Ok"));
    btnOk->SetDefault(true);
    btnOk->ModalResult = mrOk;
    btnCancel = new TButton(this);
    btnCancel->SetBounds(194, 92, 90, 28);
    btnCancel->SetCaption(QStringLiteral("Cancel"));
    btnCancel->Cancel = true;
    btnCancel->ModalResult = mrCancel;
    lblLogin->Name = QStringLiteral("lblLogin");
    lblPasswd->Name = QStringLiteral("lblPasswd");
    edLogin->Name = QStringLiteral("edLogin");
    edPasswd->Name = QStringLiteral("edPasswd");
    btnOk->Name = QStringLiteral("btnOk");
    btnCancel->Name = QStringLiteral("btnCancel");
}

TLoginForm::~TLoginForm() {
    if (g_showing == this)
        g_showing = nullptr;
}

TLoginForm* TLoginForm::Showing() {
    return g_showing;
}

bool TLoginForm::Ask(TWinControl* Owner, QString& User, QString& Password) {
    TLoginForm form(Owner);
    form.edLogin->SetText(User);
    form.edPasswd->SetText(Password);
    TLoginForm* previous = g_showing;
    g_showing = &form;
    const TModalResult result = form.ShowModal();
    g_showing = previous;
    if (result != mrOk)
        return false;
    User = form.edLogin->Text();
    Password = form.edPasswd->Text();
    form.edPasswd->SetText(QString());
    return true;
}
