// The reference for the client's first frame: a plain Qt Quick Controls window in the Material style, of
// the client's size, with a label and a button, loaded the way the client loads its root.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine motor;
    motor.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    title: "Minima"
    width: 1100
    height: 720
    visible: true
    Column {
        anchors.centerIn: parent
        spacing: 16
        Label { text: "Ventana mínima" }
        Button { text: "Aceptar" }
    }
}
)");
    return motor.rootObjects().isEmpty() ? 1 : app.exec();
}
