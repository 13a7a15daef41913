#include "app/web_links.h"

#include "common/base/logger.h"
#include "core/system_utils.h"
#include "platform/url_opener.h"

const QString ProductVersionText = QStringLiteral("5.00");

namespace {
// The host names of the two sites and the support mailbox: chosen here and nowhere else.
const char* const kProductHost = "www.quarnfavorites.net";
const char* const kMakerHost = "www.quarnsoft.net";
const char* const kSupportMailbox = "support@quarnsoft.net";

const QString kCannotWrite = QStringLiteral("The configuration registry key could not be written.");
} // namespace

QString ProductSiteAddress() {
    return QStringLiteral("http://") + QLatin1String(kProductHost) + QLatin1Char('/');
}

QString MakerSiteAddress() {
    return QStringLiteral("http://") + QLatin1String(kMakerHost) + QLatin1Char('/');
}

QString SupportMailbox() {
    return QLatin1String(kSupportMailbox);
}

QString CheckUpdatesAddress(bool FirstRun) {
    QString query;
    if (FirstRun)
        query = QStringLiteral("run=firsttime&");
    query += QStringLiteral("ver=") + ProductVersionText;
    return ProductSiteAddress() + QStringLiteral("checkupdates.php?") + query;
}

QString ContactPageAddress() {
    return ProductSiteAddress() + QStringLiteral("contact.php");
}

QString HelpPageAddress() {
    return ProductSiteAddress() + QStringLiteral("introduction.html");
}

QString SupportMailAddress() {
    return QStringLiteral("mailto:") + SupportMailbox() + QStringLiteral("?subject=Quarn%20Favorites%20") +
           ProductVersionText + QStringLiteral("&body=OS%20Version=") + GetWindowsVersionName();
}

void OpenUrl(const QString& Address) {
    if (Address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        OpenMailAddress(Address);
    else
        OpenURL(Address); // refuses and logs anything but a web address
}

void OpenCheckUpdatesPage(bool FirstRun) {
    OpenUrl(CheckUpdatesAddress(FirstRun));
}

void OpenContactPage() {
    OpenUrl(ContactPageAddress());
}

void OpenSupportMail() {
    OpenUrl(SupportMailAddress());
    OpenContactPage();
}

void WriteRegistryValue(HKEY Root, const QString& Key, const QString& Name, const QVariant& Value, int Kind) {
    TRegistry reg(Root);
    if (!reg.OpenKey(Key, true))
        throw ERegistryException(
            QStringLiteral("The registry key \"%1\" cannot be opened for writing.").arg(Key));
    // The key closes with reg, also when a write raises.
    int kind = Kind;
    if (kind == rvkExisting) {
        switch (reg.GetDataType(Name)) {
        case rdString:
            kind = rvkString;
            break;
        case rdExpandString:
            kind = rvkExpandString;
            break;
        case rdInteger:
            kind = rvkDWord;
            break;
        case rdBinary:
            kind = rvkBinary;
            break;
        case rdMultiString:
            reg.WriteMultiString(Name, Value.toStringList());
            return;
        default:
            throw ERegistryException(kCannotWrite);
        }
    }
    switch (kind) {
    case rvkString:
        reg.WriteString(Name, Value.toString());
        break;
    case rvkExpandString:
        reg.WriteExpandString(Name, Value.toString());
        break;
    case rvkDWord: {
        bool ok = false;
        const int number = Value.toInt(&ok);
        if (!ok)
            throw ERegistryException(kCannotWrite);
        reg.WriteInteger(Name, number);
        break;
    }
    case rvkBinary:
        reg.WriteBinaryData(Name, Value.typeId() == QMetaType::QByteArray ? Value.toByteArray()
                                                                          : Value.toString().toUtf8());
        break;
    default:
        throw ERegistryException(kCannotWrite);
    }
}

void DeleteRegistryValue(HKEY Root, const QString& Key, const QString& Name) {
    try {
        TRegistry reg(Root);
        if (reg.OpenKey(Key, false))
            reg.DeleteValue(Name);
    } catch (const std::exception& e) {
        ErrorLog("DeleteRegistryValue", QString::fromUtf8(e.what()));
    }
}

bool RegistryStringValueExists(HKEY Root, const QString& Key, const QString& Name) {
    try {
        TRegistry reg(Root);
        if (!reg.OpenKeyReadOnly(Key))
            return false;
        const TRegDataType type = reg.GetDataType(Name);
        return type == rdString || type == rdExpandString;
    } catch (const std::exception&) {
        return false;
    }
}
