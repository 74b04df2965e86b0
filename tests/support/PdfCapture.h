#pragma once

// A PDF printed into memory at 72 dpi, so one device pixel is one point: tests run print
// operations on it and count the pages it holds.
//
//   vltest::PdfCapture pdf;
//   platform::PrintOperation(view).runOperation(pdf.writer());
//   EXPECT_EQ(pdf.pageCount(), 3);

#include <QBuffer>
#include <QByteArray>
#include <QPdfWriter>

#include <memory>

namespace vltest {

class PdfCapture {
public:
    PdfCapture() : m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer = std::make_unique<QPdfWriter>(&m_buffer);
        m_writer->setResolution(72);
    }

    QPdfWriter &writer() { return *m_writer; }

    // The finished file (the writer is closed by the painter's end).
    const QByteArray &bytes() const { return m_bytes; }
    // "/Type /Page" objects, not the "/Type /Pages" tree.
    int pageCount() const
    {
        int count = 0;
        for (qsizetype at = m_bytes.indexOf("/Type /Page"); at >= 0; at = m_bytes.indexOf("/Type /Page", at + 1))
            if (m_bytes.mid(at + 11, 1) != "s")
                ++count;
        return count;
    }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
};

}  // namespace vltest
