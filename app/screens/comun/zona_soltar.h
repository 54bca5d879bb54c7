#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

// The paths on this machine named by file addresses, decoded, in their order. Addresses of any other
// kind, and files on another host, are left out: they are no path here.
QStringList rutasLocales(const QList<QUrl>& urls);

// What the drop target needs from C++.
class Soltar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Soltar(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QStringList rutasLocales(const QList<QUrl>& urls) const { return ::rutasLocales(urls); }
};
