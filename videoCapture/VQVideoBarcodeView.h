#pragma once

// The live camera picture: the grey frame buffer scaled to the view and mirrored left to right
// (people hold the code as in front of a mirror), with optional laser lines over the five rows
// the recogniser reads. Without a buffer it shows the black "No Signal" picture. Any width
// works; the picture and the texts scale with it.

#include <QImage>
#include <QWidget>

#include <memory>

class VQFramebuffer;

class VQVideoBarcodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr double ScanRows[5] = {0.37, 0.45, 0.50, 0.55, 0.63};

    explicit VQVideoBarcodeView(QWidget *parent = nullptr);
    ~VQVideoBarcodeView() override;

    void setFramebufferGWorld(std::shared_ptr<VQFramebuffer> buffer);
    std::shared_ptr<VQFramebuffer> framebufferGWorld() const { return m_framebufferGWorld; }
    bool isDisplaying() const { return m_displaying; }

    // The picture of the laser lines: the "laser" image when the program has one, else one
    // drawn here, much wider than any view so the random slice flickers.
    static QImage laserImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _startDisplayingDataFromCamera();
    void _stopDisplayingDataFromCamera();

    std::shared_ptr<VQFramebuffer> m_framebufferGWorld;
    bool m_displaying = false;
};
