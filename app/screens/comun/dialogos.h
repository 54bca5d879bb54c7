#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// One line of a sheet or of a choice dialog. `valor` is what the screen gets back when it is chosen.
struct OpcionDialogo {
    QString valor;
    QString etiqueta;
    QString icono;          // name of an icon of the app's set (assets/iconos), or empty
    bool peligro = false;   // drawn in the theme's error colour
};

struct Confirmacion {
    QString titulo;
    QString texto;
    QString aceptar;                              // label of the accepting button
    QString cancelar = QStringLiteral("Cancelar");
    bool destructiva = false;                     // accepting button filled in the error colour
};

struct PedidoTexto {
    QString titulo;
    QString inicial;
    QString boton = QStringLiteral("Guardar");
    QString pista;  // hint inside the empty field
    int maximo = 0; // longest text accepted, with a counter; 0: no limit
    bool contador = true; // false: the limit holds without a counter shown
};

struct Eleccion {
    QString titulo;
    QString texto;                  // under the title, may be empty
    QList<OpcionDialogo> opciones;
    std::optional<QString> actual;  // the option carrying the check mark
};

struct Hoja {
    QString titulo;    // first line, does nothing when pressed
    QString subtitulo; // may be empty
    QList<OpcionDialogo> opciones;
};

struct Informe {
    QString titulo;
    QString texto;
    QString boton = QStringLiteral("Entendido");
    bool descartable = true; // false: neither Escape nor a click outside closes it
};

// The part of the text of a text-entry dialog selected when it opens: the name before the extension,
// or everything when there is none (or the only dot starts the name, as in ".env").
struct Seleccion {
    int inicio = 0;
    int fin = 0;
    bool operator==(const Seleccion&) const = default;
};
Seleccion seleccionInicial(const QString& texto);

// What the screens ask of the person. The application root implements it with its dialogs, sheets and
// transient messages; tests give a fake that answers at once. Every dialog is modal to the window.
class Dialogos {
public:
    virtual ~Dialogos() = default;
    // The root's implementation, or the one a test put in place.
    static Dialogos& i();
    static void poner(Dialogos* dialogos);

    // True only when the accepting button was pressed.
    virtual QCoro::Task<bool> confirmar(Confirmacion c) = 0;
    // The text trimmed of surrounding spaces, or none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<QString>> pedirTexto(PedidoTexto p) = 0;
    // The `valor` of the chosen option, or none when dismissed.
    virtual QCoro::Task<std::optional<QString>> elegir(Eleccion e) = 0;
    // A modal sheet rising from the bottom; the `valor` of the chosen entry, or none.
    virtual QCoro::Task<std::optional<QString>> hoja(Hoja h) = 0;
    // A message with one button; ends when it is closed.
    virtual QCoro::Task<> informar(Informe i) = 0;
    // A transient message at the bottom of the window that goes away by itself.
    virtual void aviso(const QString& texto, bool error = false) = 0;
};
