// Draws the wheel acceleration curve for README: the factor a detent's pixels are multiplied by
// at each wheel speed, for a few values of "wheelacceleration", from the code that applies it.
//   acceleration_curve_picture FILE.png

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/input/wheel_acceleration.hpp"

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage; a picture that can't be saved ends in 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before this. The 0 passed to setenv keeps a value the caller already chose.
    QApplication application(argc, argv);
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Wheel acceleration: pixels of a detent × factor, by the wheel's speed"));
    auto* speed = new QValueAxis();
    speed->setTitleText(QStringLiteral("wheel speed (detents per second)"));
    speed->setRange(0, 200);
    // Eleven ticks over 0 to 200 put a label at every 20 detents per second.
    speed->setTickCount(11);
    speed->setLabelFormat(QStringLiteral("%.0f"));
    auto* factor = new QLogValueAxis();
    factor->setTitleText(QStringLiteral("factor (1 = flat pixelsperdetent)"));
    factor->setBase(10);
    // A logarithmic axis has no zero. Starting at 0.9 keeps the flat curve at factor 1 just clear
    // of the lower edge.
    factor->setRange(0.9, 120);
    factor->setLabelFormat(QStringLiteral("%g"));
    // Eight minor ticks fill a decade: 2 to 9 between 1 and 10.
    factor->setMinorTickCount(8);
    chart->addAxis(speed, Qt::AlignBottom);
    chart->addAxis(factor, Qt::AlignLeft);
    const struct {
        float acceleration;
        const char* colour;
    } curves[] = {{0.0f, "#7f8c8d"}, {0.5f, "#2e86c1"}, {1.0f, "#e67e22"}, {2.0f, "#8e44ad"}, {4.0f, "#c0392b"}};
    for (const auto& [acceleration, colour] : curves) {
        auto* line = new QLineSeries();
        line->setName(QStringLiteral("wheelacceleration = %1%2").arg(acceleration).arg(acceleration == 1.0f ? " (default)" : ""));
        // A step of 0.5 is exact in binary, so the loop reaches 200.0 itself: 401 points a curve.
        for (double v = 0.0; v <= 200.0; v += 0.5)
            line->append(v, coastwheel::linux_platform::accelerationFactor(v, acceleration));
        chart->addSeries(line);
        QPen pen(QColor(QString::fromLatin1(colour)));
        pen.setWidthF(acceleration == 1.0f ? 3.0 : 1.8);
        line->setPen(pen);
        // Attaching works only once the series and the axes belong to the same chart, hence after
        // addSeries and addAxis.
        line->attachAxis(speed);
        line->attachAxis(factor);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    constexpr int width = 1000;
    constexpr int height = 560;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The scene takes ownership of the chart. The block ends the painter before the image is
        // saved, and deletes the chart while the application still exists.
        QGraphicsScene scene;
        scene.addItem(chart);
        chart->setGeometry(QRectF(0, 0, width, height));
        scene.setSceneRect(0, 0, width, height);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, width, height), scene.sceneRect());
    }
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
