#pragma once
// The nineteen property types of the property tree, their accessors, their XML node forms and
// raw stream forms, and the fixed text forms every number, date, colour and point pair of a
// property tree is written and read with, whatever the user's locale ("." decimal and date
// separator, ":" time separator, date-time "dd.mm.yyyy hh:nn:ss.zzz").
#include "common/proptree/skin_storage.h"

#include <QImage>
#include <QMutex>
#include <optional>

// ---------------------------------------------------------------------------------------------
// Text forms

// Decimal with an optional sign, or hexadecimal after "$" (up to 8 digits, taken as 32 bits).
std::optional<int32_t> SkinStrToInt(const QString& Text);
std::optional<int64_t> SkinStrToInt64(const QString& Text);
// General float format, up to 15 significant digits, "." as separator, "E" exponent.
QString SkinFloatToStr(double Value);
std::optional<double> SkinStrToFloat(const QString& Text);
QString SkinBoolToStr(bool Value); // "True" / "False"
std::optional<bool> SkinStrToBool(const QString& Text);
// Date-time: the date, and when the time of day is not midnight a blank and the full date-time
// once more (the layout the online service receives).
QString SkinDateTimeToStr(TSkinDateTime Value);
std::optional<TSkinDateTime> SkinStrToDateTime(const QString& Text);
// Colour text: one of the 52 colour names, or "$" and 8 hex digits reading red, green, blue last.
QString SkinColorToString(TColor Color);
std::optional<TColor> StringToSkinColor(const QString& Text);
// "(x,y);"
QString FormatPointPair(const QPoint& P);
// Reads one pair at 1-based Start; sets Next to the start of the following pair (0 when none).
// False when no pair is found; raises ESkinStorageError when a number does not parse.
bool ParsePointPair(const QString& Text, int Start, QPoint& P, int& Next);

// ---------------------------------------------------------------------------------------------
// Bases

class TSkinSimpleTypeProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinSimpleTypeProperty)
public:
    using TSkinProperty::TSkinProperty;

protected:
    bool WriteBufferToStream(QIODevice* Stream, const void* Buffer, int Size);
    // Reads when the bytes left plus one are at least Size; false (nothing changed) otherwise.
    bool ReadBufferFromStream(QIODevice* Stream, void* Buffer, int Size);
};

class TSkinConsistingOfPointsProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinConsistingOfPointsProperty)
public:
    using TSkinProperty::TSkinProperty;
};

// ---------------------------------------------------------------------------------------------
// Scalars

class TSkinIntegerProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinIntegerProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QString GetAsWideString() const override;
    void SetAsWideString(const QString& Value) override;
    int32_t GetAsInteger() const override { return FValue; }
    void SetAsInteger(int32_t Value) override { FValue = Value; }
    double GetAsDouble() const override { return FValue; }
    void SetAsDouble(double Value) override;
    TColor GetAsColor() const override { return FValue; }
    void SetAsColor(TColor Value) override { FValue = Value; }
    bool GetAsBoolean() const override { return (FValue & 0xFF) != 0; }
    void SetAsBoolean(bool Value) override { FValue = Value ? 1 : 0; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    int32_t FValue = 0;
};

class TSkinDoubleProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinDoubleProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QString GetAsWideString() const override { return SkinFloatToStr(FValue); }
    void SetAsWideString(const QString& Value) override { FValue = SkinStrToFloat(Value).value_or(0); }
    int32_t GetAsInteger() const override;
    void SetAsInteger(int32_t Value) override { FValue = Value; }
    double GetAsDouble() const override { return FValue; }
    void SetAsDouble(double Value) override { FValue = Value; }
    TColor GetAsColor() const override { return GetAsInteger(); }
    void SetAsColor(TColor Value) override { FValue = Value; }
    bool GetAsBoolean() const override { return (GetAsInteger() & 0xFF) != 0; }
    void SetAsBoolean(bool Value) override { FValue = Value ? 1.0 : 0.0; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    double FValue = 0;
};

class TSkinBooleanProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinBooleanProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QString GetAsWideString() const override { return SkinBoolToStr(FValue != 0); }
    void SetAsWideString(const QString& Value) override {
        FValue = SkinStrToBool(Value).value_or(false) ? 1 : 0;
    }
    int32_t GetAsInteger() const override { return FValue; }
    void SetAsInteger(int32_t Value) override { FValue = uint8_t(Value & 0xFF); }
    double GetAsDouble() const override { return FValue; }
    void SetAsDouble(double Value) override;
    TColor GetAsColor() const override { return FValue; }
    void SetAsColor(TColor Value) override { FValue = uint8_t(Value & 0xFF); }
    bool GetAsBoolean() const override { return FValue != 0; }
    void SetAsBoolean(bool Value) override { FValue = Value ? 1 : 0; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    uint8_t FValue = 0;
};

class TSkinColorProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinColorProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QString GetAsWideString() const override { return SkinColorToString(FValue); }
    void SetAsWideString(const QString& Value) override {
        FValue = StringToSkinColor(Value).value_or(clNone);
    }
    int32_t GetAsInteger() const override { return FValue; }
    void SetAsInteger(int32_t Value) override { FValue = Value; }
    double GetAsDouble() const override { return FValue; }
    void SetAsDouble(double Value) override;
    TColor GetAsColor() const override { return FValue; }
    void SetAsColor(TColor Value) override { FValue = Value; }
    bool GetAsBoolean() const override { return (FValue & 0xFF) != 0; }
    void SetAsBoolean(bool Value) override { FValue = Value ? 1 : 0; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    TColor FValue = clNone;
};

class TSkinGPColorProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinGPColorProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TGPColor GetAsGPColor() const override { return FValue; }
    void SetAsGPColor(TGPColor Value) override { FValue = Value; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    TGPColor FValue = 0;
};

class TSkinWideStringProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinWideStringProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QString GetAsWideString() const override { return FValue; }
    void SetAsWideString(const QString& Value) override { FValue = Value; }
    int32_t GetAsInteger() const override { return SkinStrToInt(FValue).value_or(0); }
    void SetAsInteger(int32_t Value) override { FValue = QString::number(Value); }
    double GetAsDouble() const override { return SkinStrToFloat(FValue).value_or(0); }
    void SetAsDouble(double Value) override { FValue = SkinFloatToStr(Value); }
    TColor GetAsColor() const override { return StringToSkinColor(FValue).value_or(clNone); }
    void SetAsColor(TColor Value) override { FValue = SkinColorToString(Value); }
    bool GetAsBoolean() const override { return SkinStrToBool(FValue).value_or(false); }
    void SetAsBoolean(bool Value) override { FValue = SkinBoolToStr(Value); }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    QString FValue;
};

class TSkinInt64Property : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinInt64Property)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    int64_t GetAsInt64() const override { return FValue; }
    void SetAsInt64(int64_t Value) override { FValue = Value; }
    int32_t GetAsInteger() const override { return int32_t(uint32_t(uint64_t(FValue))); }
    void SetAsInteger(int32_t Value) override { FValue = Value; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    int64_t FValue = 0;
};

class TSkinDateTimeProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinDateTimeProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TSkinDateTime GetAsDataTime() const override { return FValue; }
    void SetAsDataTime(TSkinDateTime Value) override { FValue = Value; }
    double GetAsDouble() const override { return FValue; }
    void SetAsDouble(double Value) override { FValue = Value; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    TSkinDateTime FValue = 0;
};

class TSkinGUIDProperty : public TSkinSimpleTypeProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinGUIDProperty)
public:
    using TSkinSimpleTypeProperty::TSkinSimpleTypeProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TGUID GetAsGUID() const override { return FValue; }
    void SetAsGUID(const TGUID& Value) override { FValue = Value; }
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FValue; }

private:
    TGUID FValue;
};

// ---------------------------------------------------------------------------------------------
// Point-based

class TSkinPointProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinPointProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QPoint GetAsPoint() const override { return FValue; }
    void SetAsPoint(const QPoint& Value) override { FValue = Value; }
    QSize GetAsSize() const override { return QSize(FValue.x(), FValue.y()); }
    void SetAsSize(const QSize& Value) override { FValue = QPoint(Value.width(), Value.height()); }
    const void* GetPointerToData() const override { return &FValue; }

private:
    QPoint FValue;
};

class TSkinSizeProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinSizeProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QSize GetAsSize() const override { return FValue; }
    void SetAsSize(const QSize& Value) override { FValue = Value; }
    QPoint GetAsPoint() const override { return QPoint(FValue.width(), FValue.height()); }
    void SetAsPoint(const QPoint& Value) override { FValue = QSize(Value.x(), Value.y()); }
    const void* GetPointerToData() const override { return &FValue; }

private:
    QSize FValue{0, 0};
};

class TSkinRectProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinRectProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TSkinRect GetAsRect() const override { return FValue; }
    void SetAsRect(const TSkinRect& Value) override { FValue = Value; }
    const void* GetPointerToData() const override { return &FValue; }

private:
    TSkinRect FValue;
};

// The bounding rectangle of an ellipse: the same value and forms as "rect", but its own type.
class TSkinEllipseProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinEllipseProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TSkinRect GetAsRect() const override { return FValue; }
    void SetAsRect(const TSkinRect& Value) override { FValue = Value; }
    const void* GetPointerToData() const override { return &FValue; }

private:
    TSkinRect FValue;
};

class TSkinRoundRectProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinRoundRectProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TRoundRect GetAsRoundRect() const override { return FValue; }
    void SetAsRoundRect(const TRoundRect& Value) override { FValue = Value; }
    const void* GetPointerToData() const override { return &FValue; }

private:
    TRoundRect FValue{{}, QSize(0, 0)};
};

class TSkinPolygonProperty : public TSkinConsistingOfPointsProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinPolygonProperty)
public:
    using TSkinConsistingOfPointsProperty::TSkinConsistingOfPointsProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TPolygon GetAsPolygon() const override { return FValue; }
    void SetAsPolygon(const TPolygon& Value) override {
        if (!Value.isEmpty())
            FValue = Value;
    }
    const void* GetPointerToData() const override { return &FValue; }

private:
    TPolygon FValue;
};

// ---------------------------------------------------------------------------------------------
// Set

class TSkinSetProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinSetProperty)
public:
    using TSkinProperty::TSkinProperty;
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    TStrSet GetAsSet() const override { return FValue; }
    void SetAsSet(const TStrSet& Value) override {
        if (!Value.isEmpty())
            FValue = Value;
    }
    bool AddElem(const QString& Value);
    bool RemoveElem(const QString& Value);
    bool ExistsElem(const QString& Value) const;
    void ClearSet() { FValue.clear(); }
    const void* GetPointerToData() const override { return &FValue; }

private:
    int IndexOfElem(const QString& Value) const;
    TStrSet FValue;
};

// ---------------------------------------------------------------------------------------------
// Pictures and binary data. Pictures keep the bytes they were loaded from, so saving writes them
// back unchanged (also formats Qt cannot write, and every frame of a GIF or TIFF); a picture set
// from memory is encoded on saving ("bmp" as a BMP file, "gpbmp" as PNG).

enum class TSkinPixelFormat { pfDevice, pf8bit, pf16bit, pf24bit, pf32bit };
enum class TSkinTransparentMode { tmAuto, tmFixed };

class TSkinBitmapProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinBitmapProperty)
public:
    TSkinBitmapProperty(TSkinElement* Owner, const QString& PropertyName);
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    // A decoded copy in the property's pixel format; a null image when empty.
    QImage GetAsCreateBitmap() const override;
    void SetAsCreateBitmap(const QImage& Value) override;
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FEncoded; }

    bool Transparent = false;
    TColor TransparentColor = clNone;
    TSkinPixelFormat PixelFormat = TSkinPixelFormat::pf32bit;
    TSkinTransparentMode TransparentMode = TSkinTransparentMode::tmFixed;

    bool IsEmpty() const { return FEncoded.isEmpty() && FImage.isNull(); }
    // The BMP file bytes (encoding a picture set from memory).
    QByteArray EncodedData() const;

private:
    QByteArray FEncoded; // the BMP file as loaded
    QImage FImage;       // a picture set from memory
};

class TSkinGPBitmapProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinGPBitmapProperty)
public:
    TSkinGPBitmapProperty(TSkinElement* Owner, const QString& PropertyName);
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    QImage GetAsCreateGPBitmap() const override;
    void SetAsCreateGPBitmap(const QImage& Value) override;
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return &FEncoded; }

    bool IsEmpty() const { return FEncoded.isEmpty() && FImage.isNull(); }
    // The encoded picture as loaded (any format Qt reads), or PNG for a picture set from memory.
    QByteArray EncodedData() const;
    // The format the picture was decoded from ("png", "gif", "tiff", …), empty for one made in memory.
    QByteArray RawFormat() const { return FFormat; }
    // Takes encoded bytes; false (nothing changed) when Qt cannot read them as a picture.
    bool SetEncodedData(const QByteArray& Bytes);

private:
    QByteArray FEncoded;
    QByteArray FFormat;
    QImage FImage;
    // The picture decoded from FEncoded at the first request: every tile of a view asks for the
    // same pictures, and decoding them each time was most of a tile's making. Callers get shared
    // copies (a change to one detaches it).
    mutable QMutex FDecodedLock;
    mutable QImage FDecoded;
};

class TSkinBinaryProperty : public TSkinProperty {
    QUARN_SKIN_PROPERTY_CLASS(TSkinBinaryProperty)
public:
    TSkinBinaryProperty(TSkinElement* Owner, const QString& PropertyName);
    void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) override;
    void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) override;
    bool SaveToStream(QIODevice* Stream) override;
    bool LoadFromStream(QIODevice* Stream) override;
    const void* GetPointerToData() const override { return FData.isEmpty() ? nullptr : FData.constData(); }

    const QByteArray& Data() const { return FData; }
    void SetData(const QByteArray& Data) { FData = Data; }

private:
    QByteArray FData;
};

// Registers the nineteen types with a factory, in their fixed order.
void RegisterSkinPropertyTypes(TSkinPropertyFactory& Factory);
