#pragma once

// The panes' shop links and lookups, answered by the lookup layer: the pages of the shop of the
// item's country (else the default country), the lookups by ASIN and EAN, and the undo names of
// lookups.

#include "details/LIDetailsView.h"

class LIDetailLookupServices : public LIDetailItemServices {
public:
    QUrl viewURL(const LIMedia &item) override;
    QUrl buyURL(const LIMedia &item) override;
    QUrl viewUsingASINURL(const LIMedia &item) override;
    QUrl creatorSearchURL(const LIMedia &item, const QString &creatorKey, const QString &name) override;
    QUrl sellURL(const LIMedia &item, const QString &asin) override;
    QUrl usedItemsURL(const LIMedia &item, const QString &asin) override;
    QUrl otherEditionsURL(const LIMedia &item, const QString &asin) override;
    QUrl seriesURL(const LIMedia &item, const QString &quotedSeries) override;
    QString displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &items) override;
    void downloadNewDetailsUsingASIN(LIMedia &item) override;
    void downloadNewDetailsUsingEAN(LIMedia &item) override;
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                       platform::UndoManager &undoManager) override;

    // Makes these the panes' services for the rest of the process.
    static void install();
};
