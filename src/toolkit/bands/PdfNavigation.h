#pragma once
#include <vector>

#include <QByteArray>
#include <QRectF>
#include <QString>

#include "toolkit/Export.h"

// Navigation for a PDF that Qt's PDF writer made: an outline (bookmarks), links between its
// pages, and the document information and language. Qt writes none of these, so they are
// added afterwards as an incremental update appended to Qt's bytes: the outline and link
// objects (packed into compressed object streams), a new catalog, the pages that get links,
// a new information dictionary and a cross-reference stream that points back at Qt's table.
// Qt's bytes stay as they were. The document so made is PDF 1.5.
namespace tk {

// A place in the document: a page (0-based) and a height on it in points from the top of
// the page (not of its printable area); a height beyond the page goes to its edge.
struct PdfDestination {
    int page = 0;
    double y = 0;
};

// An outline entry. A reader opens the document with the outline shown, its top level
// listed and the entries below folded away.
struct PdfOutlineEntry {
    QString title;
    PdfDestination dest;
    std::vector<PdfOutlineEntry> children;
};

// A clickable rectangle on a page (points, origin at the page's top left) that goes to `dest`.
struct PdfLink {
    int page = 0;
    QRectF rect;
    PdfDestination dest;
};

struct PdfNavigation {
    std::vector<PdfOutlineEntry> outline;
    std::vector<PdfLink> links;
    // The document information; an empty one keeps what the PDF holds (Qt writes no author).
    QString title, author, subject;
    // The document's language as a tag ("ja"); empty writes none.
    QString language;
};

// The document `pdf`, as QPdfWriter wrote it, with `navigation` added. The same input gives
// the same bytes. Throws tk::Exception, before anything is made, for a page out of range,
// a position that is not a number or a malformed language tag, and for bytes that are not a
// PDF of the kind QPdfWriter writes (a classic cross-reference table, a page tree).
// A document given navigation before may be given it again (the newer one replaces it).
TK_EXPORT QByteArray AddPdfNavigation(const QByteArray& pdf, const PdfNavigation& navigation);
// The update alone, the bytes AddPdfNavigation appends to `pdf` (fails as it fails).
TK_EXPORT QByteArray PdfNavigationUpdate(const QByteArray& pdf, const PdfNavigation& navigation);

}  // namespace tk
