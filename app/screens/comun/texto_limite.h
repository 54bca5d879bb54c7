#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QValidator>

// Length limits of the text a person types, counted in code points: a character outside the basic
// plane is one, not two UTF-16 units, and a limit never keeps half of it.
namespace textoLimite {

// Code points of `texto`; a surrogate pair counts once.
qsizetype largo(QStringView texto);

// `texto` cut to at most `maximo` code points, between whole characters: never half a surrogate pair,
// nor a letter without the combining marks that follow it, nor half a flag.
QString cortar(const QString& texto, qsizetype maximo);

// The first character of `texto` as a person sees it: a letter with its marks, a whole pair, a flag.
QString primerCaracter(const QString& texto);

struct Recorte {
    QString texto;
    qsizetype cursor = 0; // right after what was kept of the edit
    bool cortado = false; // false: the edit fits and `texto` is the text after it, unchanged
};

// The text after an edit that turned `antes` into `despues`, within `maximo` code points. Only what
// the edit put in is cut (its start is kept, as far as whole characters fit), so typing or pasting at
// the limit never eats what was already there.
Recorte limitar(const QString& antes, const QString& despues, qsizetype maximo);

} // namespace textoLimite

// The same rule for QML fields. A TextField counts its own maximumLength in UTF-16 units and cuts
// pasted text in the middle of a character; with this validator the field's maximumLength only needs
// to leave room (four units per character) and the limit itself is held here.
class LimiteTexto : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int maximo READ maximo WRITE setMaximo NOTIFY maximoCambiado)

public:
    explicit LimiteTexto(QObject* parent = nullptr) : QValidator(parent) {}

    int maximo() const { return _maximo; }
    void setMaximo(int maximo);

    State validate(QString& texto, int& cursor) const override;

    // For a counter beside the field: what the limit counts.
    Q_INVOKABLE int largo(const QString& texto) const { return int(textoLimite::largo(texto)); }
    // For a field's initial text, which may be set before the validator is; the limit is given so
    // that a binding follows it.
    Q_INVOKABLE QString cortar(const QString& texto, int maximo) const {
        return textoLimite::cortar(texto, maximo);
    }

signals:
    void maximoCambiado();

private:
    // The default limit of a text field, now in characters.
    int _maximo = 32767;
    // The field's text as last seen: what an edit changed is told from it.
    mutable QString _anterior;
};
