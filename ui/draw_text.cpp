#include "ui/draw_text.h"

#include <QFontMetrics>

namespace {

const QString kEllipsis = QStringLiteral("...");

struct TLine {
    QString Text;
    int PrefixAt = -1; // index of the underlined character, -1 none
};

// Removes the '&' prefix marks; records the character to underline.
TLine StripPrefix(const QString& s, UINT format) {
    TLine out;
    if (format & DT_NOPREFIX) {
        out.Text = s;
        return out;
    }
    out.Text.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != u'&' && out.PrefixAt < 0 && !(format & DT_HIDEPREFIX))
                out.PrefixAt = static_cast<int>(out.Text.size());
        } else if (s[i] == u'&') {
            continue; // a trailing '&' shows nothing
        }
        out.Text += s[i];
    }
    return out;
}

QString ExpandTabs(const QString& s) {
    QString out;
    int col = 0;
    for (QChar c : s) {
        if (c == u'\t') {
            const int n = 8 - col % 8;
            out += QString(n, u' ');
            col += n;
        } else {
            out += c;
            ++col;
        }
    }
    return out;
}

QString EndEllipsis(const QFontMetrics& fm, const QString& s, int width) {
    if (fm.horizontalAdvance(s) <= width)
        return s;
    QString t = s;
    while (!t.isEmpty() && fm.horizontalAdvance(t + kEllipsis) > width)
        t.chop(1);
    return t + kEllipsis;
}

QString WordEllipsis(const QFontMetrics& fm, const QString& s, int width) {
    if (fm.horizontalAdvance(s) <= width)
        return s;
    QString t = s;
    while (!t.isEmpty()) {
        const int sp = static_cast<int>(t.lastIndexOf(u' '));
        if (sp <= 0) {
            t.clear();
            break;
        }
        t = t.left(sp);
        while (t.endsWith(u' '))
            t.chop(1);
        if (fm.horizontalAdvance(t + kEllipsis) <= width)
            return t + kEllipsis;
    }
    return EndEllipsis(fm, s, width);
}

// Keeps the last path component and removes characters before it, putting "..." in their place.
QString PathEllipsis(const QFontMetrics& fm, const QString& s, int width) {
    if (fm.horizontalAdvance(s) <= width)
        return s;
    const int sep = static_cast<int>(std::max(s.lastIndexOf(u'\\'), s.lastIndexOf(u'/')));
    if (sep < 0)
        return EndEllipsis(fm, s, width);
    QString head = s.left(sep);
    const QString tail = s.mid(sep);
    while (!head.isEmpty() && fm.horizontalAdvance(head + kEllipsis + tail) > width)
        head.chop(1);
    if (head.isEmpty() && fm.horizontalAdvance(kEllipsis + tail) > width)
        return EndEllipsis(fm, kEllipsis + tail, width);
    return head + kEllipsis + tail;
}

// Breaks one paragraph into lines no wider than width (a word wider than width stays whole,
// unless edit-control breaking splits it by characters).
QStringList WrapParagraph(const QFontMetrics& fm, const QString& para, int width, bool breakWords) {
    QStringList lines;
    int pos = 0;
    const int n = static_cast<int>(para.size());
    if (n == 0) {
        lines << QString();
        return lines;
    }
    while (pos < n) {
        // Take as many words as fit.
        int end = pos;
        int lastFit = -1;
        while (end < n) {
            int wordEnd = end;
            while (wordEnd < n && para[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < n && para[wordEnd] != u' ')
                ++wordEnd;
            const QString candidate = para.mid(pos, wordEnd - pos);
            if (fm.horizontalAdvance(candidate) <= width || lastFit < 0) {
                if (fm.horizontalAdvance(candidate) > width) {
                    // The first word alone is too wide.
                    if (breakWords) {
                        int k = pos + 1;
                        while (k < wordEnd && fm.horizontalAdvance(para.mid(pos, k + 1 - pos)) <= width)
                            ++k;
                        lastFit = k;
                    } else {
                        lastFit = wordEnd;
                    }
                    break;
                }
                lastFit = wordEnd;
                end = wordEnd;
                if (end >= n)
                    break;
            } else {
                break;
            }
        }
        QString line = para.mid(pos, lastFit - pos);
        while (line.endsWith(u' '))
            line.chop(1);
        lines << line;
        pos = lastFit;
        while (pos < n && para[pos] == u' ')
            ++pos;
    }
    return lines;
}

struct TLayout {
    QVector<TLine> Lines;
    int LineHeight = 0;
    int MaxWidth = 0;
};

TLayout Layout(const QFontMetrics& fm, const QString& text, int width, int height, UINT format,
               bool measuring) {
    TLayout out;
    out.LineHeight = fm.height() + ((format & DT_EXTERNALLEADING) ? fm.leading() : 0);
    QString s = text;
    if (format & DT_EXPANDTABS)
        s = ExpandTabs(s);
    QStringList paragraphs;
    if (format & DT_SINGLELINE) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        s.replace(u'\n', u' ');
        s.replace(u'\r', u' ');
        paragraphs << s;
    } else {
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(u'\r', u'\n');
        paragraphs = s.split(u'\n');
    }
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    QVector<TLine> lines;
    for (const QString& p : paragraphs) {
        const TLine stripped = StripPrefix(p, format);
        if (!wrap) {
            lines << stripped;
            continue;
        }
        const QStringList wrapped =
            WrapParagraph(fm, stripped.Text, std::max(width, 1), format & DT_EDITCONTROL);
        int offset = 0;
        for (const QString& w : wrapped) {
            TLine l;
            l.Text = w;
            const int at = static_cast<int>(stripped.Text.indexOf(w, offset));
            if (stripped.PrefixAt >= 0 && at >= 0 && stripped.PrefixAt >= at &&
                stripped.PrefixAt < at + w.size())
                l.PrefixAt = stripped.PrefixAt - at;
            if (at >= 0)
                offset = at + static_cast<int>(w.size());
            lines << l;
        }
    }
    // An edit control with word breaking shows only the lines that fit and ends the last with
    // an ellipsis when more text follows. Measuring keeps every line: the caller learns how tall
    // the whole text is.
    if (!measuring && wrap && (format & DT_EDITCONTROL) && (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) &&
        out.LineHeight > 0) {
        const int fit = std::max(1, height / out.LineHeight);
        if (lines.size() > fit) {
            lines.resize(fit);
            TLine& last = lines.last();
            QString t = last.Text;
            while (!t.isEmpty() && fm.horizontalAdvance(t + kEllipsis) > width)
                t.chop(1);
            last.Text = t + kEllipsis;
            if (last.PrefixAt >= t.size())
                last.PrefixAt = -1;
        }
    }
    for (TLine& l : lines) {
        const QString before = l.Text;
        if (format & DT_PATH_ELLIPSIS)
            l.Text = PathEllipsis(fm, l.Text, width);
        else if (format & DT_END_ELLIPSIS)
            l.Text = EndEllipsis(fm, l.Text, width);
        else if (format & DT_WORD_ELLIPSIS)
            l.Text = WordEllipsis(fm, l.Text, width);
        if (l.Text != before)
            l.PrefixAt = -1;
        out.MaxWidth = std::max(out.MaxWidth, fm.horizontalAdvance(l.Text));
    }
    out.Lines = lines;
    return out;
}

int DoDrawText(TCanvas* canvas, const TFont& font, const QString& text, TRect& rect, UINT format,
               QString* modified) {
    const QFont qf = font.ToQFont();
    const QFontMetrics fm(qf);
    const bool measuring = (format & DT_CALCRECT) || !canvas;
    const TLayout lay = Layout(fm, text, rect.Width(), rect.Height(), format, measuring);
    const int textHeight = static_cast<int>(lay.Lines.size()) * lay.LineHeight;
    if ((format & DT_MODIFYSTRING) && modified && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) &&
        !lay.Lines.isEmpty())
        *modified = lay.Lines.first().Text;
    if (format & DT_CALCRECT || !canvas) {
        if (!(format & DT_SINGLELINE) || !lay.Lines.isEmpty())
            rect.Right = rect.Left + lay.MaxWidth;
        rect.Bottom = rect.Top + textHeight;
        return textHeight;
    }
    int y = rect.Top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect.Top + (rect.Height() - lay.LineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect.Bottom - lay.LineHeight;
    }
    if (!canvas->HandleAllocated())
        return textHeight;
    canvas->Changing();
    QPainter& p = canvas->Painter();
    p.save();
    if (!(format & DT_NOCLIP))
        p.setClipRect(rect.ToQRect(), p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setFont(qf);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (format & DT_RTLREADING)
        p.setLayoutDirection(Qt::RightToLeft);
    const bool opaque = canvas->Brush().Style != bsClear;
    const QColor back = ToQColor(canvas->Brush().Color);
    const QColor fore = ToQColor(font.Color());
    const int top = y;
    for (const TLine& l : lay.Lines) {
        const int w = fm.horizontalAdvance(l.Text);
        int x = rect.Left;
        if (format & DT_CENTER)
            x = rect.Left + (rect.Width() - w) / 2;
        else if (format & DT_RIGHT)
            x = rect.Right - w;
        if (opaque)
            p.fillRect(QRect(x, y, w, lay.LineHeight), back);
        p.setPen(fore);
        p.drawText(QPoint(x, y + fm.ascent()), l.Text);
        if (l.PrefixAt >= 0 && l.PrefixAt < l.Text.size()) {
            const int ux = x + fm.horizontalAdvance(l.Text.left(l.PrefixAt));
            const int uw = fm.horizontalAdvance(l.Text.mid(l.PrefixAt, 1));
            p.fillRect(QRect(ux, y + fm.ascent() + 1, uw, 1), fore);
        }
        y += lay.LineHeight;
    }
    p.restore();
    canvas->Changed();
    if (format & (DT_VCENTER | DT_BOTTOM))
        return (top - rect.Top) + textHeight;
    return textHeight;
}

} // namespace

int DrawText(TCanvas& canvas, const QString& text, TRect& rect, UINT format, QString* modified) {
    return DoDrawText(&canvas, canvas.Font(), text, rect, format, modified);
}

int DrawTextMeasure(const TFont& font, const QString& text, TRect& rect, UINT format) {
    return DoDrawText(nullptr, font, text, rect, format | DT_CALCRECT, nullptr);
}

QStringList DrawTextLines(const TFont& font, const QString& text, int width, UINT format) {
    const QFontMetrics fm(font.ToQFont());
    const TLayout lay = Layout(fm, text, width, 1 << 20, format, false);
    QStringList out;
    for (const TLine& l : lay.Lines)
        out << l.Text;
    return out;
}
