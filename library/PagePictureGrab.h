#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelko {

// The picture addresses of the page shown in the browser, in page order,
// each once (pictures linked or shown on the page; http and https only).
QStringList PagePictureAddresses(const QString& pageAddress, const QString& html);

// The short site name of an address: its host without the first and the
// last label ("www.example.com" -> "example"; "example.com" -> "example").
QString GrabSiteName(const QString& address);

// The title of a picture book grabbed from a page: the page title made a
// book title, else `fallbackFormat` ("网页抓图[%s]", translated) filled with
// the site name.
QString PageGrabTitle(const QString& html, const QString& pageAddress, const QString& fallbackFormat);

// Fetches the pictures into `folder` as 0001.jpg, 0002.png … (the kind from
// the bytes, not from the address); what is not a picture is skipped.  At
// most `maxPictures`.  The paths written, in order.
using PictureFetch = std::function<std::optional<QByteArray>(const QString& address)>;
QStringList FetchPagePictures(const QStringList& addresses, const QString& folder, const PictureFetch& fetch,
                              int maxPictures = 500);

}  // namespace pelko
