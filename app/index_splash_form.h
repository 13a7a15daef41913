#pragma once
// The progress window of a search index rebuild: a fixed 515 x 178 window titled
// "Quarn Favorites" with a bold, centred, word-wrapped title and a progress line and bar that
// appear with the first progress report.
#include <QString>
#include <memory>

class QWidget;
class QLabel;
class QProgressBar;

class TSplashForm {
public:
    TSplashForm();
    ~TSplashForm();
    TSplashForm(const TSplashForm&) = delete;
    TSplashForm& operator=(const TSplashForm&) = delete;

    void SetTitle(const QString& Text);
    void SetProgress(int Value, const QString& Text);
    void Show();
    void Hide();

    QString Title() const;
    int Progress() const;
    bool ProgressVisible() const;

private:
    std::unique_ptr<QWidget> FWindow;
    QLabel* FTitle;
    QLabel* FProgressInfo;
    QProgressBar* FProgressBar;
};

// Makes index rebuilds show their progress in a splash form (only in a program with windows).
void InstallIndexProgressWindow();
