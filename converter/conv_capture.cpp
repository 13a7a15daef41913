#include "converter/conv_capture.h"

#include "common/base/logger.h"

#include <QPainter>
#include <cmath>

bool IsHtmlStream(const QByteArray& Bytes) {
    if (Bytes.isEmpty())
        return false;
    return Bytes.toLower().contains("<html");
}

QSize ConvThumbnailSize(const QSize& Picture) {
    // std::nearbyint rounds halves to even under the default rounding mode.
    return QSize(int(std::nearbyint(Picture.width() * 0.4)), int(std::nearbyint(Picture.height() * 0.4)));
}

QImage MakeConvThumbnail(const QImage& Picture) {
    const QSize size = ConvThumbnailSize(Picture.size());
    if (size.width() <= 0 || size.height() <= 0)
        return QImage();
    QImage thumb(size, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::transparent);
    QPainter painter(&thumb);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), Picture);
    painter.end();
    return thumb;
}

TConvPageCaptureTarget::TConvPageCaptureTarget(std::unique_ptr<TConvFavEntityController> Controller)
    : FController(std::move(Controller)) {}

void TConvPageCaptureTarget::StorePage(const THtmlRenderingData& Request, const TRenderedPage& Page) {
    TConvFavEntity entity(Request.ID);
    entity.SetName(Request.Name);
    entity.SetLink(Request.Link);
    entity.SetDescription(Page.Description);
    if (Page.Picture) {
        const QImage thumb = MakeConvThumbnail(Page.Picture->Image());
        if (!thumb.isNull()) {
            const TGPBitmap bitmap = TGPBitmap::FromImage(thumb);
            entity.SetThumb(&bitmap);
        }
    }
    // The new icon, or none: a page captured again whose icon is missing or an HTML page (an
    // error page the site sent instead) clears the icon of the earlier capture.
    entity.SetIconStream(!Page.Icon.isEmpty() && !IsHtmlStream(Page.Icon) ? &Page.Icon : nullptr);
    try {
        FController->Store(entity, false);
    } catch (...) {
        ErrorLog(QString(), QStringLiteral("site: ") + Request.Link);
        ErrorLog(QString(), QStringLiteral("description: ") + Page.Description);
        throw;
    }
}

std::unique_ptr<THTMLRenderingPool> CreateConvRenderingPool(TConvFavEntityController* Controller,
                                                            int MaxQueuedThreads) {
    return std::make_unique<THTMLRenderingPool>(
        [Controller]() -> std::unique_ptr<IPageCaptureTarget> {
            std::unique_ptr<TAbstractEntityController> clone = Controller->Clone();
            auto* conv = dynamic_cast<TConvFavEntityController*>(clone.get());
            if (!conv)
                return nullptr;
            clone.release();
            return std::make_unique<TConvPageCaptureTarget>(std::unique_ptr<TConvFavEntityController>(conv));
        },
        MaxQueuedThreads);
}
