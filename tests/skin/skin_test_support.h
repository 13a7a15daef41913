#pragma once
// A small skin built in memory for the skinned-control tests.
#include "common/proptree/skin_properties.h"
#include "common/proptree/skin_storage.h"

#include <QImage>

namespace skintest {

inline TSkinElement* Element(TSkinStorage& s, const QString& name) {
    return s.RootSkinElement()->CreateAndAddChild(name);
}
inline void Str(TSkinElement* e, const QString& name, const QString& value) {
    e->CreateAndAddProperty(name, &TSkinWideStringProperty::ClassInfo)->SetAsWideString(value);
}
inline void Int(TSkinElement* e, const QString& name, int value) {
    e->CreateAndAddProperty(name, &TSkinIntegerProperty::ClassInfo)->SetAsInteger(value);
}
inline void Color(TSkinElement* e, const QString& name, TColor value) {
    e->CreateAndAddProperty(name, &TSkinColorProperty::ClassInfo)->SetAsColor(value);
}
inline void Set(TSkinElement* e, const QString& name, const QStringList& value) {
    e->CreateAndAddProperty(name, &TSkinSetProperty::ClassInfo)->SetAsSet(value);
}
inline void Size(TSkinElement* e, const QString& name, QSize value) {
    e->CreateAndAddProperty(name, &TSkinSizeProperty::ClassInfo)->SetAsSize(value);
}

inline void RectProp(TSkinElement* e, const QString& name, TSkinRect value) {
    e->CreateAndAddProperty(name, &TSkinRectProperty::ClassInfo)->SetAsRect(value);
}
inline void Bool(TSkinElement* e, const QString& name, bool value) {
    e->CreateAndAddProperty(name, &TSkinBooleanProperty::ClassInfo)->SetAsBoolean(value);
}
// A premultiplied image of one colour.
inline QImage Solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

} // namespace skintest
