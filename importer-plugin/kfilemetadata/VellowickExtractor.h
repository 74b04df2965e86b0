#pragma once

// The desktop search's extractor for the per-item metadata files: a thin adapter that loads the
// importer plug-in named in its manifest and hands on what it answers as the search's
// properties. Qt 5, like the search framework; nothing of the program is linked.

#include <KFileMetaData/ExtractorPlugin>

class VellowickExtractor : public KFileMetaData::ExtractorPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kde.kf5.kfilemetadata.ExtractorPlugin" FILE "vellowick-extractor.json")
    Q_INTERFACES(KFileMetaData::ExtractorPlugin)

public:
    explicit VellowickExtractor(QObject *parent = nullptr);

    QStringList mimetypes() const override;
    void extract(KFileMetaData::ExtractionResult *result) override;

    // The importer's manifest: $VELLOWICK_MDIMPORTER_MANIFEST, else where it is installed.
    static QString manifestPath();
};
