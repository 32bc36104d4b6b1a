// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QSvgRenderer;

namespace pendulix {

// A panel with classic bevels: an outer and an inner bevel, each none, raised
// or lowered ("bvNone", "bvRaised", "bvLowered"), of BevelWidth pixels, on the
// panel's colour. A click on it is reported as Clicked.
class TPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(QString BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    enum class Bevel { None, Raised, Lowered };

    explicit TPanel(QWidget* parent = nullptr);

    QString BevelOuter() const;
    void SetBevelOuter(const QString& bevel);
    QString BevelInner() const;
    void SetBevelInner(const QString& bevel);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int width);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Width of the frame the bevels draw, in pixels.
    int BorderWidth() const;

    // What a completed click does: Clicked (assistive technology's press
    // comes this way too). Answered when something listens to Clicked.
    void Click() { emit Clicked(); }
    bool AnswersClicks() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Bevel outer_ = Bevel::Raised;
    Bevel inner_ = Bevel::None;
    int bevelWidth_ = 1;
    QString caption_;
    bool pressed_ = false;
};

// A picture: an SVG (or any image Qt reads) drawn into the control, stretched to
// fit when Stretch is set, else at its own size in the top left corner. A click
// on it is reported as Clicked; a disabled picture lets clicks through.
class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE SetPicture)
    Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)

public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    QString Picture() const { return picture_; }
    void SetPicture(const QString& path);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

    // Shown or hidden inside a timer tick, the picture is seen to change as
    // the tick's sound is heard (PaintHold).
    void setVisible(bool visible) override;

    // What a completed click does: Clicked.
    void Click() { emit Clicked(); }
    bool AnswersClicks() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Load();

    QString picture_;
    bool loaded_ = false;
    std::unique_ptr<QSvgRenderer> svg_;
    QImage image_;
    bool stretch_ = false;
    bool pressed_ = false;
};

} // namespace pendulix
