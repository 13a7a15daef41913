#include "exchange/browsers/x11_window_tree.h"

#include "exchange/browsers/browser_utils.h"
#include "platform/host_window_x11.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

TX11WindowTree::TX11WindowTree(const QString& display)
    : FSystem(std::make_unique<TX11HostWindowSystem>(display)) {}

TX11WindowTree::~TX11WindowTree() = default;

bool TX11WindowTree::Connected() const {
    return FSystem->Connected();
}

std::vector<TWindowId> TX11WindowTree::TopLevelWindows() {
    const std::vector<uint32_t> ids = FSystem->TopLevelWindowIds();
    return std::vector<TWindowId>(ids.rbegin(), ids.rend()); // top first
}

std::vector<TWindowId> TX11WindowTree::Children(TWindowId window) {
    if (!Valid(window))
        return {};
    const std::vector<uint32_t> ids = FSystem->ChildrenOf(uint32_t(window));
    return std::vector<TWindowId>(ids.rbegin(), ids.rend()); // the child on top first
}

TWindowId TX11WindowTree::Parent(TWindowId window) {
    return Valid(window) ? FSystem->ParentOf(uint32_t(window)) : 0;
}

bool TX11WindowTree::Exists(TWindowId window) {
    return Valid(window) && FSystem->Exists(uint32_t(window));
}

QString TX11WindowTree::ClassName(TWindowId window) {
    return Valid(window) ? FSystem->ClassOf(uint32_t(window)) : QString();
}

QString TX11WindowTree::Text(TWindowId window) {
    return Valid(window) ? FSystem->TitleOf(uint32_t(window)) : QString();
}

QRect TX11WindowTree::Rect(TWindowId window) {
    return Valid(window) ? FSystem->Geometry(uint32_t(window)) : QRect();
}

bool TX11WindowTree::Visible(TWindowId window) {
    return Valid(window) && FSystem->IsViewable(uint32_t(window));
}

QString TX11WindowTree::ProcessProgram(TWindowId window) {
    const int64_t pid = Valid(window) ? FSystem->PidOf(uint32_t(window)) : 0;
    if (pid <= 0)
        return QString();
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QVersionNumber TX11WindowTree::ProgramVersion(const QString& program) {
    return GetBrowserProgramVersion(program);
}

std::optional<QString> TX11WindowTree::AccessibleName(TWindowId) {
    return std::nullopt;
}

bool TX11WindowTree::SetText(TWindowId, const QString&) {
    return false;
}

bool TX11WindowTree::SendKeyMessage(TWindowId, uint32_t, uint32_t, uint32_t) {
    return false;
}

bool TX11WindowTree::SetFocus(TWindowId) {
    return false;
}

void TX11WindowTree::ProcessMessages(int waitMs) {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
    if (waitMs > 0)
        QThread::msleep(ulong(waitMs));
}

std::optional<std::vector<TShellBrowserEntry>> TX11WindowTree::ShellWindows() {
    return std::nullopt;
}

bool TX11WindowTree::Navigate(size_t, const QString&, uint32_t) {
    return false;
}
