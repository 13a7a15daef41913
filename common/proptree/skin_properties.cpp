#include "common/proptree/skin_properties.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/proptree/skin_archiver.h"
#include "platform/date_time.h"
#include "platform/xml_lite.h"

#include <QBuffer>
#include <QDate>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Text forms

namespace {

std::optional<uint64_t> ParseUnsigned(QStringView digits, int base, uint64_t max) {
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t v = 0;
    for (QChar c : digits) {
        int d;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            return std::nullopt;
        if (v > (max - uint64_t(d)) / uint64_t(base))
            return std::nullopt;
        v = v * uint64_t(base) + uint64_t(d);
    }
    return v;
}

// Sign, then decimal digits or "$" and hex digits. Hexadecimal takes the bits as they are
// (up to hexMax); decimal must fit the signed range.
template <class T> std::optional<T> ParseInteger(const QString& Text) {
    using U = std::make_unsigned_t<T>;
    QStringView s = QStringView(Text).trimmed();
    bool neg = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+'))) {
        neg = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    if (!s.isEmpty() && s[0] == QLatin1Char('$')) {
        const auto v = ParseUnsigned(s.mid(1), 16, std::numeric_limits<U>::max());
        if (!v)
            return std::nullopt;
        U u = U(*v);
        if (neg)
            u = U(U(0) - u);
        return T(u);
    }
    const uint64_t limit =
        neg ? uint64_t(std::numeric_limits<T>::max()) + 1 : uint64_t(std::numeric_limits<T>::max());
    const auto v = ParseUnsigned(s, 10, limit);
    if (!v)
        return std::nullopt;
    return neg ? T(U(U(0) - U(*v))) : T(*v);
}

int32_t TruncToInt32(double v, bool* ok = nullptr) {
    const bool inRange = !std::isnan(v) && v > -2147483649.0 && v < 2147483648.0;
    if (ok)
        *ok = inRange;
    if (!inRange)
        return std::isnan(v)
                   ? 0
                   : (v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max());
    return int32_t(std::trunc(v));
}

const QDate kDateEpoch(1899, 12, 30);

struct ColorName {
    const char* Name;
    uint32_t Value;
};
const ColorName kColorNames[] = {
    {"clBlack", 0x00000000},
    {"clMaroon", 0x00000080},
    {"clGreen", 0x00008000},
    {"clOlive", 0x00008080},
    {"clNavy", 0x00800000},
    {"clPurple", 0x00800080},
    {"clTeal", 0x00808000},
    {"clGray", 0x00808080},
    {"clSilver", 0x00C0C0C0},
    {"clRed", 0x000000FF},
    {"clLime", 0x0000FF00},
    {"clYellow", 0x0000FFFF},
    {"clBlue", 0x00FF0000},
    {"clFuchsia", 0x00FF00FF},
    {"clAqua", 0x00FFFF00},
    {"clWhite", 0x00FFFFFF},
    {"clMoneyGreen", 0x00C0DCC0},
    {"clSkyBlue", 0x00F0CAA6},
    {"clCream", 0x00F0FBFF},
    {"clMedGray", 0x00A4A0A0},
    {"clActiveBorder", 0xFF00000A},
    {"clActiveCaption", 0xFF000002},
    {"clAppWorkSpace", 0xFF00000C},
    {"clBackground", 0xFF000001},
    {"clBtnFace", 0xFF00000F},
    {"clBtnHighlight", 0xFF000014},
    {"clBtnShadow", 0xFF000010},
    {"clBtnText", 0xFF000012},
    {"clCaptionText", 0xFF000009},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C},
    {"clGrayText", 0xFF000011},
    {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E},
    {"clHotLight", 0xFF00001A},
    {"clInactiveBorder", 0xFF00000B},
    {"clInactiveCaption", 0xFF000003},
    {"clInactiveCaptionText", 0xFF000013},
    {"clInfoBk", 0xFF000018},
    {"clInfoText", 0xFF000017},
    {"clMenu", 0xFF000004},
    {"clMenuBar", 0xFF00001E},
    {"clMenuHighlight", 0xFF00001D},
    {"clMenuText", 0xFF000007},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", 0xFF000000},
    {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},
    {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},
    {"clWindowText", 0xFF000008},
};

uint32_t SwapRedBlue(uint32_t v) {
    return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

QByteArray DecodeBase64Text(const QString& Text) {
    QByteArray compact;
    compact.reserve(Text.size());
    for (QChar c : Text)
        if (!c.isSpace())
            compact.append(char(c.unicode() < 0x80 ? c.unicode() : '!'));
    auto r = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        throw ESkinStorageError(QStringLiteral("the node's text is not valid base64"));
    return *r;
}

QString EncodeBase64(const QByteArray& Bytes) {
    return QString::fromLatin1(Bytes.toBase64());
}

// The "bin" form of a document: base64 in lines of 76 characters separated by a line feed.
QString EncodeBase64Lines(const QByteArray& Bytes) {
    const QByteArray b64 = Bytes.toBase64();
    QString out;
    out.reserve(b64.size() + b64.size() / 76);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += u'\n';
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

QString NewDataFileName(const char* extension) {
    return TGUID::Create().ToString() + QLatin1String(extension);
}

QByteArray ReadAllFromStart(QIODevice* Stream) {
    Stream->seek(0);
    return Stream->readAll();
}

} // namespace

std::optional<int32_t> SkinStrToInt(const QString& Text) {
    return ParseInteger<int32_t>(Text);
}

std::optional<int64_t> SkinStrToInt64(const QString& Text) {
    return ParseInteger<int64_t>(Text);
}

QString SkinFloatToStr(double Value) {
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (Value == 0)
        return QStringLiteral("0");
    // 15 significant digits: mantissa digits and the decimal exponent.
    const QString e = QString::number(Value, 'e', 14); // [-]d.dddddddddddddde[+-]xx
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    const bool neg = e.startsWith(QLatin1Char('-'));
    QString digits = e.mid(neg ? 1 : 0, ePos - (neg ? 1 : 0)).remove(QLatin1Char('.'));
    const int exponent = e.mid(ePos + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString out = neg ? QStringLiteral("-") : QString();
    if (exponent >= 15 || exponent < -5) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        out += QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        out += digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    } else {
        out += digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return out;
}

std::optional<double> SkinStrToFloat(const QString& Text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (t.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (t.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        return -std::numeric_limits<double>::infinity();
    if (t.size() > 400 || !re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok && !std::isinf(v))
        return std::nullopt;
    return v;
}

QString SkinBoolToStr(bool Value) {
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

std::optional<bool> SkinStrToBool(const QString& Text) {
    if (const auto f = SkinStrToFloat(Text))
        return *f != 0;
    if (const auto i = SkinStrToInt64(Text))
        return *i != 0;
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

QString SkinDateTimeToStr(TSkinDateTime Value) {
    if (!std::isfinite(Value) || std::fabs(Value) > 1e7)
        return QStringLiteral("00.00.0000 00:00:00.000");
    double days = std::trunc(Value);
    int64_t ms = DelphiRound(std::fabs(Value - days) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += Value >= 0 ? 1 : -1;
    }
    const QDate d = kDateEpoch.addDays(qint64(days));
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    const QString one = QStringLiteral("%1.%2.%3 %4:%5:%6.%7")
                            .arg(d.day(), 2, 10, QLatin1Char('0'))
                            .arg(d.month(), 2, 10, QLatin1Char('0'))
                            .arg(d.year(), 4, 10, QLatin1Char('0'))
                            .arg(t.hour(), 2, 10, QLatin1Char('0'))
                            .arg(t.minute(), 2, 10, QLatin1Char('0'))
                            .arg(t.second(), 2, 10, QLatin1Char('0'))
                            .arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return one;
    return one + QLatin1Char(' ') + one;
}

std::optional<TSkinDateTime> SkinStrToDateTime(const QString& Text) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,"
                                                      "2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?)?"));
    const auto m = re.match(Text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid() || d.year() < 1)
        return std::nullopt;
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    int ms = 0;
    if (m.capturedLength(7) > 0) {
        ms = m.captured(7).toInt();
        for (qsizetype n = m.capturedLength(7); n < 3; ++n)
            ms *= 10;
    }
    if (h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const double days = double(kDateEpoch.daysTo(d));
    const double time = (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
    return days >= 0 ? days + time : days - time;
}

QString SkinColorToString(TColor Color) {
    for (const auto& n : kColorNames)
        if (n.Value == uint32_t(Color))
            return QLatin1String(n.Name);
    return QStringLiteral("$%1").arg(SwapRedBlue(uint32_t(Color)), 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<TColor> StringToSkinColor(const QString& Text) {
    const QString t = Text.trimmed();
    for (const auto& n : kColorNames)
        if (t.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0)
            return TColor(n.Value);
    const auto v = SkinStrToInt(t);
    if (!v)
        return std::nullopt;
    return TColor(SwapRedBlue(uint32_t(*v)) & 0x00FFFFFFu);
}

QString FormatPointPair(const QPoint& P) {
    return QStringLiteral("(%1,%2);").arg(P.x()).arg(P.y());
}

bool ParsePointPair(const QString& Text, int Start, QPoint& P, int& Next) {
    Next = 0;
    if (Start < 1 || Start > Text.size())
        return false;
    const qsizetype open = Text.indexOf(QLatin1Char('('), Start - 1);
    if (open < 0)
        return false;
    const qsizetype comma = Text.indexOf(QLatin1Char(','), open);
    if (comma < 0)
        return false;
    const qsizetype close = Text.indexOf(QLatin1Char(')'), comma);
    if (close < 0)
        return false;
    const QString xs = Text.mid(open + 1, comma - open - 1).trimmed();
    const QString ys = Text.mid(comma + 1, close - comma - 1).trimmed();
    const auto x = SkinStrToInt(xs);
    if (!x)
        throw ESkinStorageError(QStringLiteral("'%1' is not a valid integer value").arg(xs.left(40)));
    const auto y = SkinStrToInt(ys);
    if (!y)
        throw ESkinStorageError(QStringLiteral("'%1' is not a valid integer value").arg(ys.left(40)));
    P = QPoint(*x, *y);
    const qsizetype semi = Text.indexOf(QLatin1Char(';'), close);
    if (semi >= 0) {
        const qsizetype nextOpen = Text.indexOf(QLatin1Char('('), semi);
        if (nextOpen >= 0)
            Next = int(nextOpen + 1);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Class information

#define QUARN_DEFINE_ABSTRACT(Class, Parent)                                                                 \
    const TSkinPropertyClassInfo Class::ClassInfo{#Class, &Parent::ClassInfo, nullptr};
#define QUARN_DEFINE_CLASS(Class, Parent)                                                                    \
    const TSkinPropertyClassInfo Class::ClassInfo{                                                           \
        #Class, &Parent::ClassInfo,                                                                          \
        [](TSkinElement* o, const QString& n) -> TSkinProperty* { return new Class(o, n); }};

QUARN_DEFINE_ABSTRACT(TSkinSimpleTypeProperty, TSkinProperty)
QUARN_DEFINE_ABSTRACT(TSkinConsistingOfPointsProperty, TSkinProperty)
QUARN_DEFINE_CLASS(TSkinIntegerProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinDoubleProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinBooleanProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinColorProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinGPColorProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinWideStringProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinPointProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinSizeProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinRectProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinBitmapProperty, TSkinProperty)
QUARN_DEFINE_CLASS(TSkinSetProperty, TSkinProperty)
QUARN_DEFINE_CLASS(TSkinEllipseProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinRoundRectProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinPolygonProperty, TSkinConsistingOfPointsProperty)
QUARN_DEFINE_CLASS(TSkinGPBitmapProperty, TSkinProperty)
QUARN_DEFINE_CLASS(TSkinInt64Property, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinDateTimeProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinGUIDProperty, TSkinSimpleTypeProperty)
QUARN_DEFINE_CLASS(TSkinBinaryProperty, TSkinProperty)

void RegisterSkinPropertyTypes(TSkinPropertyFactory& F) {
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("int"), &TSkinIntegerProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("double"), &TSkinDoubleProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("bool"), &TSkinBooleanProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("color"), &TSkinColorProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("gpcolor"), &TSkinGPColorProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("wstr"), &TSkinWideStringProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("point"), &TSkinPointProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("size"), &TSkinSizeProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("rect"), &TSkinRectProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("bmp"), &TSkinBitmapProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("set"), &TSkinSetProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("ellipse"), &TSkinEllipseProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("roundrect"), &TSkinRoundRectProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("poly"), &TSkinPolygonProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("gpbmp"), &TSkinGPBitmapProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("int64"), &TSkinInt64Property::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("dt"), &TSkinDateTimeProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("guid"), &TSkinGUIDProperty::ClassInfo);
    F.RegisterXMLTypeWithPropertyClass(QStringLiteral("bin"), &TSkinBinaryProperty::ClassInfo);
}

// ---------------------------------------------------------------------------------------------
// Raw buffers

bool TSkinSimpleTypeProperty::WriteBufferToStream(QIODevice* Stream, const void* Buffer, int Size) {
    try {
        if (!Stream)
            return false;
        if (Stream->write(static_cast<const char*>(Buffer), Size) != Size)
            throw ESkinStorageError(QStringLiteral("the stream could not be written"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinSimpleTypeProperty.WriteBufferToStream"), e);
        return false;
    }
}

bool TSkinSimpleTypeProperty::ReadBufferFromStream(QIODevice* Stream, void* Buffer, int Size) {
    try {
        if (!Stream)
            return false;
        // A value must be complete: a value one byte short is refused rather than half read.
        if (Stream->bytesAvailable() < Size)
            return false;
        QByteArray data = Stream->read(Size);
        if (data.size() != Size)
            throw ESkinStorageError(QStringLiteral("the stream could not be read"));
        std::memcpy(Buffer, data.constData(), size_t(Size));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinSimpleTypeProperty.ReadBufferFromStream"), e);
        return false;
    }
}

// Little-endian helpers (the value fields are little-endian on every supported machine, but the
// stream forms are little-endian by definition, so they are written byte by byte).
namespace {
template <class T> QByteArray LE(T v) {
    QByteArray b(sizeof(T), '\0');
    std::make_unsigned_t<T> u;
    std::memcpy(&u, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        b[qsizetype(i)] = char((u >> (8 * i)) & 0xFF);
    return b;
}
template <class T> T FromLE(const char* p) {
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u |= std::make_unsigned_t<T>(uint8_t(p[i])) << (8 * i);
    T v;
    std::memcpy(&v, &u, sizeof(T));
    return v;
}
} // namespace

#define QUARN_SCALAR_STREAM(Class, T, Field)                                                                 \
    bool Class::SaveToStream(QIODevice* Stream) {                                                            \
        const QByteArray b = LE<T>(Field);                                                                   \
        return WriteBufferToStream(Stream, b.constData(), int(b.size()));                                    \
    }                                                                                                        \
    bool Class::LoadFromStream(QIODevice* Stream) {                                                          \
        char buf[sizeof(T)];                                                                                 \
        if (!ReadBufferFromStream(Stream, buf, int(sizeof(T))))                                              \
            return false;                                                                                    \
        Field = FromLE<T>(buf);                                                                              \
        return true;                                                                                         \
    }

QUARN_SCALAR_STREAM(TSkinIntegerProperty, int32_t, FValue)
QUARN_SCALAR_STREAM(TSkinColorProperty, int32_t, FValue)
QUARN_SCALAR_STREAM(TSkinGPColorProperty, uint32_t, FValue)
QUARN_SCALAR_STREAM(TSkinInt64Property, int64_t, FValue)

namespace {
int64_t DoubleBits(double d) {
    int64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
double BitsDouble(int64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
} // namespace

bool TSkinDoubleProperty::SaveToStream(QIODevice* Stream) {
    const QByteArray b = LE<int64_t>(DoubleBits(FValue));
    return WriteBufferToStream(Stream, b.constData(), 8);
}
bool TSkinDoubleProperty::LoadFromStream(QIODevice* Stream) {
    char buf[8];
    if (!ReadBufferFromStream(Stream, buf, 8))
        return false;
    FValue = BitsDouble(FromLE<int64_t>(buf));
    return true;
}
bool TSkinDateTimeProperty::SaveToStream(QIODevice* Stream) {
    const QByteArray b = LE<int64_t>(DoubleBits(FValue));
    return WriteBufferToStream(Stream, b.constData(), 8);
}
bool TSkinDateTimeProperty::LoadFromStream(QIODevice* Stream) {
    char buf[8];
    if (!ReadBufferFromStream(Stream, buf, 8))
        return false;
    FValue = BitsDouble(FromLE<int64_t>(buf));
    return true;
}
bool TSkinBooleanProperty::SaveToStream(QIODevice* Stream) {
    const char b = char(FValue);
    return WriteBufferToStream(Stream, &b, 1);
}
bool TSkinBooleanProperty::LoadFromStream(QIODevice* Stream) {
    char b;
    if (!ReadBufferFromStream(Stream, &b, 1))
        return false;
    FValue = uint8_t(b);
    return true;
}
bool TSkinGUIDProperty::SaveToStream(QIODevice* Stream) {
    const QByteArray b = FValue.ToBytes();
    return WriteBufferToStream(Stream, b.constData(), 16);
}
bool TSkinGUIDProperty::LoadFromStream(QIODevice* Stream) {
    char buf[16];
    if (!ReadBufferFromStream(Stream, buf, 16))
        return false;
    FValue = TGUID::FromBytes(buf);
    return true;
}
bool TSkinWideStringProperty::SaveToStream(QIODevice* Stream) {
    QByteArray b;
    b.reserve(FValue.size() * 2);
    for (QChar c : FValue) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return WriteBufferToStream(Stream, b.constData(), int(b.size()));
}
bool TSkinWideStringProperty::LoadFromStream(QIODevice* Stream) {
    if (!Stream)
        return false;
    const QByteArray b = Stream->readAll();
    FValue.clear();
    FValue.reserve((b.size() + 1) / 2);
    for (qsizetype i = 0; i < b.size(); i += 2) {
        const uint8_t lo = uint8_t(b[i]);
        const uint8_t hi = i + 1 < b.size() ? uint8_t(b[i + 1]) : 0;
        FValue.append(QChar(char16_t(lo | (hi << 8))));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scalar node forms

namespace {
QString ValueOf(const TXmlNode* Node) {
    return Node->Attribute(QStringLiteral("value"));
}
void SetValue(TXmlNode* Node, const QString& v) {
    Node->SetAttribute(QStringLiteral("value"), v);
}
} // namespace

void TSkinIntegerProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, QString::number(FValue));
}
void TSkinIntegerProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = SkinStrToInt(ValueOf(Node)).value_or(0);
}
QString TSkinIntegerProperty::GetAsWideString() const {
    return QString::number(FValue);
}
void TSkinIntegerProperty::SetAsWideString(const QString& Value) {
    if (const auto v = SkinStrToInt(Value))
        FValue = *v;
}
void TSkinIntegerProperty::SetAsDouble(double Value) {
    bool ok;
    const int32_t v = TruncToInt32(Value, &ok);
    if (ok)
        FValue = v;
}

void TSkinDoubleProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, SkinFloatToStr(FValue));
}
void TSkinDoubleProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = SkinStrToFloat(ValueOf(Node)).value_or(0);
}
int32_t TSkinDoubleProperty::GetAsInteger() const {
    return TruncToInt32(FValue);
}

void TSkinBooleanProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, SkinBoolToStr(FValue != 0));
}
void TSkinBooleanProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = SkinStrToBool(ValueOf(Node)).value_or(false) ? 1 : 0;
}
void TSkinBooleanProperty::SetAsDouble(double Value) {
    const double t = std::trunc(Value);
    if (std::isnan(t) || std::fabs(t) > 9.2e18)
        return;
    FValue = uint8_t(uint64_t(int64_t(t)) & 0xFF);
}

void TSkinColorProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, SkinColorToString(FValue));
}
void TSkinColorProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = StringToSkinColor(ValueOf(Node)).value_or(clNone);
}
void TSkinColorProperty::SetAsDouble(double Value) {
    bool ok;
    const int32_t v = TruncToInt32(Value, &ok);
    if (ok)
        FValue = v;
}

void TSkinGPColorProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, QStringLiteral("$%1").arg(FValue, 8, 16, QLatin1Char('0')).toUpper());
}
void TSkinGPColorProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = TGPColor(SkinStrToInt(ValueOf(Node)).value_or(0));
}

void TSkinWideStringProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FValue);
}
void TSkinWideStringProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = ValueOf(Node);
}

void TSkinInt64Property::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, QString::number(FValue));
}
void TSkinInt64Property::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = SkinStrToInt64(ValueOf(Node)).value_or(0);
}

void TSkinDateTimeProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, SkinDateTimeToStr(FValue));
}
void TSkinDateTimeProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = SkinStrToDateTime(ValueOf(Node)).value_or(0);
}

void TSkinGUIDProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FValue.ToString());
}
void TSkinGUIDProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    FValue = TGUID::FromString(ValueOf(Node));
}

// ---------------------------------------------------------------------------------------------
// Point-based node forms

void TSkinPointProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FormatPointPair(FValue));
}
void TSkinPointProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    QPoint p;
    int next;
    if (ParsePointPair(ValueOf(Node), 1, p, next))
        FValue = p;
}

void TSkinSizeProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FormatPointPair(QPoint(FValue.width(), FValue.height())));
}
void TSkinSizeProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    QPoint p;
    int next;
    if (ParsePointPair(ValueOf(Node), 1, p, next))
        FValue = QSize(p.x(), p.y());
}

namespace {
QString FormatRect(const TSkinRect& r) {
    return FormatPointPair(QPoint(r.Left, r.Top)) + FormatPointPair(QPoint(r.Right, r.Bottom));
}
bool ParseRect(const QString& text, TSkinRect& r) {
    QPoint a, b;
    int next = 0, next2 = 0;
    if (!ParsePointPair(text, 1, a, next) || !ParsePointPair(text, next, b, next2))
        return false;
    r = {a.x(), a.y(), b.x(), b.y()};
    return true;
}
} // namespace

void TSkinRectProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FormatRect(FValue));
}
void TSkinRectProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    TSkinRect r;
    if (ParseRect(ValueOf(Node), r))
        FValue = r;
}

void TSkinEllipseProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FormatRect(FValue));
}
void TSkinEllipseProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    TSkinRect r;
    if (ParseRect(ValueOf(Node), r))
        FValue = r;
}

void TSkinRoundRectProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    Node->SetAttribute(QStringLiteral("rect"), FormatRect(FValue.Rect));
    Node->SetAttribute(QStringLiteral("ellsize"),
                       FormatPointPair(QPoint(FValue.EllipseSize.width(), FValue.EllipseSize.height())));
}
void TSkinRoundRectProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    TSkinRect r;
    if (ParseRect(Node->Attribute(QStringLiteral("rect")), r))
        FValue.Rect = r;
    QPoint p;
    int next;
    if (ParsePointPair(Node->Attribute(QStringLiteral("ellsize")), 1, p, next))
        FValue.EllipseSize = QSize(p.x(), p.y());
}

void TSkinPolygonProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    QString t;
    for (const QPoint& p : FValue)
        t += FormatPointPair(p);
    SetValue(Node, t);
}
void TSkinPolygonProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    const QString t = ValueOf(Node);
    FValue.clear();
    int start = 1;
    QPoint p;
    int next = 0;
    while (ParsePointPair(t, start, p, next)) {
        FValue.append(p);
        start = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Set

int TSkinSetProperty::IndexOfElem(const QString& Value) const {
    const QString v = Value.trimmed();
    for (int i = 0; i < FValue.size(); ++i)
        if (QWideSameText(FValue[i], v))
            return i;
    return -1;
}
bool TSkinSetProperty::AddElem(const QString& Value) {
    if (IndexOfElem(Value) >= 0)
        return false;
    FValue.append(Value.trimmed());
    return true;
}
bool TSkinSetProperty::RemoveElem(const QString& Value) {
    const int i = IndexOfElem(Value);
    if (i < 0)
        return false;
    FValue.removeAt(i);
    return true;
}
bool TSkinSetProperty::ExistsElem(const QString& Value) const {
    return IndexOfElem(Value) >= 0;
}
void TSkinSetProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver*) {
    SetValue(Node, FValue.join(QLatin1Char(',')));
}
void TSkinSetProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver*) {
    const QString t = ValueOf(Node).trimmed();
    FValue.clear();
    if (t.isEmpty())
        return;
    for (const QString& item : t.split(QLatin1Char(',')))
        FValue.append(item.trimmed());
}

// ---------------------------------------------------------------------------------------------
// Pictures and binary data

namespace {

const QString kImages = QStringLiteral("images\\");
const QString kBin = QStringLiteral("bin\\");

bool LooksLikeBmp(const QByteArray& b) {
    if (b.size() < 26 || !b.startsWith("BM"))
        return false;
    QBuffer buf;
    buf.setData(b);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, "bmp");
    return r.canRead();
}

QByteArray EncodeImage(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, format))
        throw ESkinStorageError(
            QStringLiteral("the picture could not be encoded as %1").arg(QLatin1String(format)));
    return out;
}

QString PixelFormatText(TSkinPixelFormat f) {
    switch (f) {
    case TSkinPixelFormat::pf8bit:
        return QStringLiteral("pf8bit");
    case TSkinPixelFormat::pf16bit:
        return QStringLiteral("pf16bit");
    case TSkinPixelFormat::pf24bit:
        return QStringLiteral("pf24bit");
    case TSkinPixelFormat::pf32bit:
        return QStringLiteral("pf32bit");
    default:
        return QStringLiteral("pfDefault");
    }
}

TSkinPixelFormat PixelFormatFromText(const QString& t) {
    if (t.compare(QLatin1String("pf32bit"), Qt::CaseInsensitive) == 0)
        return TSkinPixelFormat::pf32bit;
    if (t.compare(QLatin1String("pf24bit"), Qt::CaseInsensitive) == 0)
        return TSkinPixelFormat::pf24bit;
    if (t.compare(QLatin1String("pf16bit"), Qt::CaseInsensitive) == 0)
        return TSkinPixelFormat::pf16bit;
    if (t.compare(QLatin1String("pf8bit"), Qt::CaseInsensitive) == 0)
        return TSkinPixelFormat::pf8bit;
    return TSkinPixelFormat::pfDevice;
}

} // namespace

TSkinBitmapProperty::TSkinBitmapProperty(TSkinElement* Owner, const QString& PropertyName)
    : TSkinProperty(Owner, PropertyName) {
    SetDataFileName(NewDataFileName(".bmp"));
}

QByteArray TSkinBitmapProperty::EncodedData() const {
    if (!FEncoded.isEmpty() || FImage.isNull())
        return FEncoded;
    return EncodeImage(FImage, "BMP");
}

QImage TSkinBitmapProperty::GetAsCreateBitmap() const {
    QImage img = FImage;
    if (img.isNull() && !FEncoded.isEmpty())
        img = QImage::fromData(FEncoded, "BMP");
    if (img.isNull())
        return img;
    switch (PixelFormat) {
    case TSkinPixelFormat::pf32bit:
        return img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32)
                                     : img.convertToFormat(QImage::Format_RGB32);
    case TSkinPixelFormat::pf24bit:
        return img.convertToFormat(QImage::Format_RGB888);
    case TSkinPixelFormat::pf16bit:
        return img.convertToFormat(QImage::Format_RGB16);
    case TSkinPixelFormat::pf8bit:
        return img.convertToFormat(QImage::Format_Indexed8);
    default:
        return img;
    }
}

void TSkinBitmapProperty::SetAsCreateBitmap(const QImage& Value) {
    if (Value.isNull())
        return;
    FImage = Value;
    FEncoded.clear();
}

bool TSkinBitmapProperty::SaveToStream(QIODevice* Stream) {
    try {
        if (!Stream)
            return false;
        const QByteArray b = EncodedData();
        if (Stream->write(b) != b.size())
            throw ESkinStorageError(QStringLiteral("the stream could not be written"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBitmapProperty.SaveToStream"), e);
        return false;
    }
}

bool TSkinBitmapProperty::LoadFromStream(QIODevice* Stream) {
    try {
        if (!Stream || Stream->size() == 0)
            return false;
        const QByteArray b = Stream->readAll();
        if (!LooksLikeBmp(b))
            throw ESkinStorageError(QStringLiteral("Bitmap image is not valid"));
        FEncoded = b;
        FImage = QImage();
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBitmapProperty.LoadFromStream"), e);
        return false;
    }
}

void TSkinBitmapProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        Node->SetAttribute(QStringLiteral("transparent"), SkinBoolToStr(Transparent));
        Node->SetAttribute(QStringLiteral("transparentcolor"), SkinColorToString(TransparentColor));
        Node->SetAttribute(QStringLiteral("pixelformat"), PixelFormatText(PixelFormat));
        Node->SetAttribute(QStringLiteral("transparentmode"), TransparentMode == TSkinTransparentMode::tmAuto
                                                                  ? QStringLiteral("tmAuto")
                                                                  : QStringLiteral("tmFixed"));
        if (Archiver) {
            Node->SetAttribute(QStringLiteral("file"), DataFileName());
            if (!Archiver->FileExist(kImages + DataFileName()))
                Archiver->PutBytes(kImages + DataFileName(), EncodedData());
        } else if (!IsEmpty()) {
            // The document form carries the picture as base64 text, as "gpbmp" does, so a
            // document without an archive does not lose it.
            Node->SetAttribute(QStringLiteral("file"), DataFileName());
            Node->Text = EncodeBase64(EncodedData());
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBitmapProperty.Save"), e);
    }
}

void TSkinBitmapProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        const bool transparent =
            SkinStrToBool(Node->Attribute(QStringLiteral("transparent"))).value_or(false);
        TColor transparentColor = clNone;
        const QString tc = Node->Attribute(QStringLiteral("transparentcolor"));
        if (!tc.isEmpty()) {
            if (const auto c = StringToSkinColor(tc))
                transparentColor = *c;
            else
                ErrorLog(QStringLiteral("TSkinBitmapProperty.Load:TransparentColor"),
                         QStringLiteral("'%1' is not a valid colour").arg(tc.left(60)));
        }
        const TSkinPixelFormat pf = PixelFormatFromText(Node->Attribute(QStringLiteral("pixelformat")));
        const TSkinTransparentMode tm =
            Node->Attribute(QStringLiteral("transparentmode"))
                        .compare(QLatin1String("tmAuto"), Qt::CaseInsensitive) == 0
                ? TSkinTransparentMode::tmAuto
                : TSkinTransparentMode::tmFixed;
        const QString file = Node->Attribute(QStringLiteral("file"));
        QByteArray data;
        if (Archiver) {
            if (file.isEmpty() || !Archiver->GetBytes(kImages + file, data))
                return;
        } else {
            if (Node->Text.trimmed().isEmpty())
                return;
            data = DecodeBase64Text(Node->Text);
        }
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        if (!LoadFromStream(&buf))
            return;
        if (!file.trimmed().isEmpty())
            SetDataFileName(file);
        Transparent = transparent;
        TransparentColor = transparentColor;
        PixelFormat = pf;
        TransparentMode = tm;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBitmapProperty.Load"), e);
    }
}

// ---------------------------------------------------------------------------------------------

TSkinGPBitmapProperty::TSkinGPBitmapProperty(TSkinElement* Owner, const QString& PropertyName)
    : TSkinProperty(Owner, PropertyName) {
    SetDataFileName(NewDataFileName(".bmp"));
}

QByteArray TSkinGPBitmapProperty::EncodedData() const {
    if (!FEncoded.isEmpty() || FImage.isNull())
        return FEncoded;
    return EncodeImage(FImage, "PNG");
}

bool TSkinGPBitmapProperty::SetEncodedData(const QByteArray& Bytes) {
    QBuffer buf;
    buf.setData(Bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    if (Bytes.isEmpty() || !r.canRead())
        return false;
    FFormat = r.format();
    FEncoded = Bytes;
    FImage = QImage();
    QMutexLocker lock(&FDecodedLock);
    FDecoded = QImage();
    return true;
}

QImage TSkinGPBitmapProperty::GetAsCreateGPBitmap() const {
    if (!FImage.isNull())
        return FImage.copy();
    if (FEncoded.isEmpty())
        return {};
    QMutexLocker lock(&FDecodedLock);
    if (FDecoded.isNull())
        FDecoded = QImage::fromData(FEncoded, FFormat.isEmpty() ? nullptr : FFormat.constData());
    return FDecoded;
}

void TSkinGPBitmapProperty::SetAsCreateGPBitmap(const QImage& Value) {
    FEncoded.clear();
    FFormat.clear();
    FImage = Value;
    QMutexLocker lock(&FDecodedLock);
    FDecoded = QImage();
}

bool TSkinGPBitmapProperty::SaveToStream(QIODevice* Stream) {
    try {
        if (!Stream)
            return false;
        const QByteArray b = EncodedData();
        if (Stream->write(b) != b.size())
            throw ESkinStorageError(QStringLiteral("the stream could not be written"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinGPBitmapProperty.SaveToStream"), e);
        return false;
    }
}

bool TSkinGPBitmapProperty::LoadFromStream(QIODevice* Stream) {
    try {
        if (!Stream || Stream->size() == 0)
            return false;
        if (!SetEncodedData(ReadAllFromStart(Stream)))
            throw ESkinStorageError(QStringLiteral("the data is not a picture in a known format"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinGPBitmapProperty.LoadFromStream"), e);
        return false;
    }
}

void TSkinGPBitmapProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        Node->SetAttribute(QStringLiteral("file"), DataFileName());
        if (IsEmpty())
            return;
        if (Archiver) {
            if (!Archiver->FileExist(kImages + DataFileName()))
                Archiver->PutBytes(kImages + DataFileName(), EncodedData());
        } else
            Node->Text = EncodeBase64(EncodedData());
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinGPBitmapProperty.Save"), e);
    }
}

void TSkinGPBitmapProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        const QString file = Node->Attribute(QStringLiteral("file"));
        QByteArray data;
        if (Archiver) {
            if (file.isEmpty() || !Archiver->GetBytes(kImages + file, data))
                return;
            SetDataFileName(file);
        } else {
            data = DecodeBase64Text(Node->Text);
            if (!file.trimmed().isEmpty())
                SetDataFileName(file);
        }
        if (data.isEmpty()) {
            SetAsCreateGPBitmap(QImage());
            return;
        }
        if (!SetEncodedData(data))
            throw ESkinStorageError(QStringLiteral("the data is not a picture in a known format"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinGPBitmapProperty.Load"), e);
    }
}

// ---------------------------------------------------------------------------------------------

TSkinBinaryProperty::TSkinBinaryProperty(TSkinElement* Owner, const QString& PropertyName)
    : TSkinProperty(Owner, PropertyName) {
    SetDataFileName(NewDataFileName(".bin"));
}

bool TSkinBinaryProperty::SaveToStream(QIODevice* Stream) {
    try {
        if (!Stream)
            return true;
        if (Stream->write(FData) != FData.size())
            throw ESkinStorageError(QStringLiteral("the stream could not be written"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBinaryProperty.SaveToStream"), e);
        return false;
    }
}

bool TSkinBinaryProperty::LoadFromStream(QIODevice* Stream) {
    try {
        if (!Stream)
            return true;
        FData = ReadAllFromStart(Stream);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBinaryProperty.LoadFromStream"), e);
        return false;
    }
}

void TSkinBinaryProperty::SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        Node->SetAttribute(QStringLiteral("file"), DataFileName());
        if (Archiver) {
            if (!Archiver->FileExist(kBin + DataFileName()))
                Archiver->PutBytes(kBin + DataFileName(), FData);
        } else
            Node->Text = EncodeBase64Lines(FData);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBinaryProperty.Save"), e);
    }
}

void TSkinBinaryProperty::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) {
    try {
        const QString file = Node->Attribute(QStringLiteral("file"));
        if (Archiver) {
            QByteArray data;
            if (file.isEmpty() || !Archiver->GetBytes(kBin + file, data))
                return;
            SetDataFileName(file);
            FData = data;
        } else {
            FData = DecodeBase64Text(Node->Text);
            if (!file.trimmed().isEmpty())
                SetDataFileName(file);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinBinaryProperty.Load"), e);
    }
}
