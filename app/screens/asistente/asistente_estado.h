#pragma once

#include "../../service/api.h"
#include "../comun/estado_pantalla.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <exception>
#include <optional>

class Dialogos;

// State and rules of the assistant section; the view is AsistentePage.qml. The conversation is kept as
// the service gave it (JSON), so ids go back exactly as they came.
class AsistenteEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT

    // The conversation for the view: a list of {rol, texto, limpio, creados, fuentes, reportable}, where
    // creados and fuentes are lists of names.
    Q_PROPERTY(QVariantList mensajes READ mensajes NOTIFY mensajesCambiados)
    // The company's areas, a list of {id, nombre}, in the service's order.
    Q_PROPERTY(QVariantList areas READ areas NOTIFY cambiado)
    // The area the next question is restricted to; null for all areas.
    Q_PROPERTY(QVariant areaId READ areaId NOTIFY cambiado)
    Q_PROPERTY(bool ia READ ia NOTIFY cambiado)
    // A question is being prepared or answered.
    Q_PROPERTY(bool enviando READ enviando NOTIFY cambiado)
    // A question, or a past conversation being fetched: nothing else may start.
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY cambiado)
    // Something runs that the person waits for under the conversation: not while they choose in the
    // history sheet, which is the thing in front of them then.
    Q_PROPERTY(bool trabajando READ trabajando NOTIFY cambiado)
    Q_PROPERTY(bool hayConversacion READ hayConversacion NOTIFY cambiado)
    // The question field's text; the view and this state keep it the same both ways.
    Q_PROPERTY(QString entrada READ entrada WRITE setEntrada NOTIFY entradaCambiada)
    Q_PROPERTY(bool puedeEnviar READ puedeEnviar NOTIFY cambiado)

public:
    explicit AsistenteEstado(QObject* parent = nullptr);
    ~AsistenteEstado() override;

    // True while a question of any assistant screen waits for its answer (from the consent to the
    // answer): an update must not restart the client under it.
    static bool esperando() { return _preguntas > 0; }

    // The answer's text as shown: bold markers dropped, heading marks removed, list marks made bullets.
    static QString limpio(const QString& texto);
    // The consent value for a provider list, as stored in "ia_permiso".
    static QString valorPermiso(const QStringList& proveedores);
    // The consent dialog's text for a provider list.
    static QString textoPermiso(const QStringList& proveedores);

    QVariantList mensajes() const;
    QVariantList areas() const;
    QVariant areaId() const { return _areaId ? QVariant(*_areaId) : QVariant::fromValue(nullptr); }
    bool ia() const { return _ia; }
    bool enviando() const { return _enviando; }
    bool ocupado() const { return _enviando || _cargandoHistorial; }
    bool trabajando() const { return _enviando || (_cargandoHistorial && !_eligiendo); }
    bool hayConversacion() const { return _conversacionId.has_value(); }
    QString entrada() const { return _entrada; }
    void setEntrada(const QString& texto);
    bool puedeEnviar() const;
    const Json& conversacion() const { return _mensajes; }
    const std::optional<Json>& conversacionId() const { return _conversacionId; }

    // What the view calls.
    Q_INVOKABLE void enviar() { _enviar(); }
    Q_INVOKABLE void nueva();
    Q_INVOKABLE void historial() { _historial(); }
    // Null or undefined for all areas.
    Q_INVOKABLE void elegirArea(const QVariant& id);
    // A starter: replaces the field's text (the view then puts the cursor at its end and focuses it).
    Q_INVOKABLE void sugerir(const QString& texto) { setEntrada(texto); }
    // Opens a created document or a consulted file of message `mensaje`; `lista` is "creados" or
    // "fuentes".
    Q_INVOKABLE void abrir(int mensaje, const QString& lista, int indice);
    Q_INVOKABLE void reportar(int mensaje);
    // Copies the answer as shown.
    Q_INVOKABLE void copiar(int mensaje);
    // The consent dialog's "Privacidad": the service's privacy page in the browser.
    Q_INVOKABLE void abrirPrivacidad();
    // The view's answer to consentimientoPedido: true only for "Permitir".
    Q_INVOKABLE void responderConsentimiento(bool permitir);

    // For the view's own tests only: puts a conversation on show without a service. Keys of `estado`:
    // mensajes (chat messages), areas (list of {id, nombre}), areaId, ia, enviando, conversacionId. A load
    // of the areas still running is ignored afterwards.
    Q_INVOKABLE void ponerParaPruebas(const QVariantMap& estado);

    QCoro::Task<> _cargarAreas();
    QCoro::Task<> _enviar();
    QCoro::Task<bool> _pedirPermiso();
    QCoro::Task<> _historial();
    QCoro::Task<> _reportar(QString texto);
    QCoro::Task<> _abrir(Json entrada);
    void _falla(const std::exception_ptr& fallo);

signals:
    void cambiado();
    void mensajesCambiados();
    void entradaCambiada();
    // The list is to scroll to its end once the next frame is drawn.
    void bajar();
    // The consent dialog is to be shown; the view answers through responderConsentimiento.
    void consentimientoPedido(const QString& titulo, const QString& texto);
    void consentimientoRespondido(bool permitir);

protected:
    void _alIniciar() override { _cargarAreas(); }
    // The areas may have changed while another section was shown.
    void _alVolver() override { _cargarAreas(); }

private:
    void _agregar(Json mensaje);
    void _ponerEnviando(bool enviando);
    const Json* _mensaje(int indice) const;

    Json _mensajes = Json::array();
    QList<Area> _areas;
    std::optional<QString> _areaId;
    std::optional<Json> _conversacionId;
    bool _enviando = false;
    bool _cargandoHistorial = false;
    bool _eligiendo = false;
    bool _ia = true;
    bool _permitido = false;
    bool _esperandoConsentimiento = false;
    QString _entrada;
    quint64 _ultimaCarga = 0;
    inline static int _preguntas = 0;
};
