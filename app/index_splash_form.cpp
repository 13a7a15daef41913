#include "app/index_splash_form.h"

#include "search/index_controller.h"

#include <QApplication>

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

TSplashForm::TSplashForm()
    : FWindow(
          std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)) {
    FWindow->setWindowTitle(QStringLiteral("Quarn Favorites"));
    FWindow->setFixedSize(515, 178);
    FWindow->setCursor(Qt::WaitCursor);
    FWindow->setFont(QFont(QStringLiteral("Tahoma"), 8));
    FTitle = new QLabel(QStringLiteral("Please wait..."), FWindow.get());
    FTitle->setGeometry(8, 8, 497, 89);
    FTitle->setAlignment(Qt::AlignCenter);
    FTitle->setWordWrap(true);
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FProgressInfo = new QLabel(FWindow.get());
    FProgressInfo->setGeometry(16, 120, 481, 13);
    FProgressInfo->setAlignment(Qt::AlignHCenter);
    FProgressInfo->hide();
    FProgressBar = new QProgressBar(FWindow.get());
    FProgressBar->setGeometry(16, 136, 481, 17);
    FProgressBar->setRange(0, 100);
    FProgressBar->setTextVisible(false);
    FProgressBar->hide();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        FWindow->move(r.center() - QPoint(515 / 2, 178 / 2));
    }
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::SetTitle(const QString& Text) {
    FTitle->setText(Text);
    FWindow->repaint();
}

void TSplashForm::SetProgress(int Value, const QString& Text) {
    FProgressInfo->setText(Text);
    FProgressBar->setValue(Value);
    if (FProgressBar->isHidden()) {
        FProgressInfo->show();
        FProgressBar->show();
    }
    FWindow->repaint();
}

void TSplashForm::Show() {
    FWindow->show();
}
void TSplashForm::Hide() {
    FWindow->hide();
}
QString TSplashForm::Title() const {
    return FTitle->text();
}
int TSplashForm::Progress() const {
    return FProgressBar->value();
}
bool TSplashForm::ProgressVisible() const {
    return !FProgressBar->isHidden();
}

namespace {
class TSplashIndexProgress : public IIndexProgress {
public:
    explicit TSplashIndexProgress(const QString& Title) {
        FForm.SetTitle(Title);
        FForm.Show();
        QCoreApplication::processEvents();
    }
    ~TSplashIndexProgress() override { FForm.Hide(); }
    void Progress(int Percent) override {
        FForm.SetProgress(Percent, QString());
        QCoreApplication::processEvents();
    }

private:
    TSplashForm FForm;
};
} // namespace

void InstallIndexProgressWindow() {
    SetIndexProgressFactory([](const QString& Title) -> std::unique_ptr<IIndexProgress> {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return std::make_unique<TSplashIndexProgress>(Title);
    });
}
