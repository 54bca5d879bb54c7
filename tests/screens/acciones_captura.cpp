// The files screen with one item's actions open, for the screenshots: signs in to the local service of
// tests/capturas.sh, opens a scope and a folder, and shows over the listing the actions sheet, the rename
// dialog or the area dialog of an item; the window is titled "Zelvo" once it has opened.
// Usage: zelvo_acciones_captura BASE CORREO CLAVE AMBITO CARPETAS NOMBRE hoja|renombrar|area
// AMBITO is "", "compartido" or "nas"; CARPETAS the folders to open from the root, joined by "/".
#include "captura.h"
#include "screens/archivos/archivos_estado.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

int fila(ArchivosEstado& e, const QString& nombre) {
    for (int i = 0; i < e.modelo()->rowCount(); ++i)
        if (e.modelo()->en(i)->nombre == nombre) return i;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (!captura::argumentos(argc, argv, 7, "BASE CORREO CLAVE AMBITO CARPETAS NOMBRE hoja|renombrar|area"))
        return 2;
    const QString ambito = QString::fromUtf8(argv[4]);
    const QStringList carpetas = QString::fromUtf8(argv[5]).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString nombre = QString::fromUtf8(argv[6]);
    const QString que = QString::fromUtf8(argv[7]);
    using captura::fallar;
    using captura::hasta;
    captura::Captura c(QString::fromUtf8(argv[1]));
    if (!c.entrar(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]))) return 1;
    ArchivosEstado* estado = c.mostrarArchivos(1100, 720, true);
    if (!estado) return 1;
    estado->setCuadricula(false);
    if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó");
    estado->cambiarAmbito(ambito);
    if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó", ambito);
    for (const QString& carpeta : carpetas) {
        const int i = fila(*estado, carpeta);
        if (i < 0) return fallar("no está la carpeta", carpeta);
        estado->pulsar(i);
        if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó", carpeta);
    }
    const int i = fila(*estado, nombre);
    if (i < 0) return fallar("no está", nombre);
    const ZelvoItem item = *estado->modelo()->en(i);
    // The company's name decides whether "Área" is offered; the person may have none.
    hasta([estado] { return estado->hayEmpresa(); }, 3000);

    if (que == QLatin1String("hoja"))
        estado->opciones(i);
    else if (que == QLatin1String("renombrar"))
        estado->_renombrar(item);
    else if (que == QLatin1String("area"))
        estado->_elegirArea(item);
    else
        return fallar("no sé mostrar", que);
    c.cuando([&c] { return captura::emergenteAbierta(c.ventana()) != nullptr; },
             "abrir la hoja o el diálogo");
    return aplicacion.exec();
}
