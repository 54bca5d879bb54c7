#pragma once

#include "mapa_ordenado.h"

#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The index file and the journal beside it, as bytes: reading both into the maps, and the texts that
// are written. Nothing here touches the event loop, so it runs on any thread (and under the fuzzer).
//
// The journal (`.zelvo/indice.diario`) holds one JSON object per line, each ended by "\n":
//   {"indice":"<identity>"}                 first line: the index file these records extend
//   {"a":"<path>","e":{<entry>}}            a file was recorded (added or replaced)
//   {"c":"<path>","id":"<id>"}              a remote folder was recorded
//   {"q":"<path>"}                          a remote folder was forgotten
//   {"pliegue":"<identity>"}                the index with this identity holds every record above
// Replaying records that the index already holds changes nothing, so a crash between writing the
// folded index and starting a new journal loses nothing.

// One file's entry. Nearly every entry is {"id":<string>,"tam":<integer>,"mod":<integer>} in that order,
// kept as plain fields: an index of 100,000 files is read without a JSON object per entry, and an id as
// short as the service's (32 bytes) without an allocation of its own. A longer id, or any other value
// (older or foreign files), lives on the heap, shared between copies; the latter is written back as read.
class EntradaIndice {
public:
    // Ids of up to this many bytes are kept inside the entry.
    static constexpr size_t kIdEnLinea = 39;

    EntradaIndice() noexcept { _datos[kIdEnLinea] = 0; }
    EntradaIndice(std::string_view id, qint64 tam, qint64 mod);
    // Implicit: an entry may be written as the JSON it stands for.
    EntradaIndice(nlohmann::ordered_json valor);
    EntradaIndice(const EntradaIndice& otra) noexcept;
    EntradaIndice(EntradaIndice&& otra) noexcept;
    EntradaIndice& operator=(const EntradaIndice& otra) noexcept;
    EntradaIndice& operator=(EntradaIndice&& otra) noexcept;
    ~EntradaIndice();

    // "tam" and "mod" when the entry is an object holding them as integers.
    std::optional<qint64> tam() const;
    std::optional<qint64> mod() const;
    // "id" as text (a value that is not a string, as its JSON text); none when absent.
    std::optional<QString> id() const;

    nlohmann::ordered_json json() const;
    // Appends the entry's JSON text, as the JSON writer writes `json()`.
    void escribir(std::string& salida) const;

private:
    struct Fuera;
    // The last byte of `_datos`: the length of an id kept inside, or one of these.
    static constexpr unsigned char kLargo = 0xFE, kOtra = 0xFF;

    unsigned char _marca() const { return _datos[kIdEnLinea]; }
    Fuera* _fuera() const;
    void _ponerId(std::string_view id); // into an entry that holds nothing yet
    std::string_view _idPropio() const; // not for kOtra
    std::optional<qint64> _entero(const char* clave, qint64 propio) const;
    void _tomar(const EntradaIndice& otra) noexcept;
    void _soltar() noexcept;

    qint64 _tam = 0, _mod = 0;
    // The id's bytes, or (kLargo, kOtra) a pointer to the part on the heap.
    alignas(void*) unsigned char _datos[kIdEnLinea + 1];
};

using MapaArchivos = MapaOrdenado<EntradaIndice>;
using MapaCarpetas = MapaOrdenado<QString>;

// The index as read from its file (and journal), before it replaces the synchronizer's maps.
struct IndiceLeido {
    std::optional<int> version; // reached before any failure
    bool completo = false;
    MapaArchivos archivos;
    MapaCarpetas carpetas;
};

// Reads an index text with every load rule of the file: an object; "v" an integer, null or absent
// (version 1); "archivos" an object; "carpetas" an object whose values are all strings. A later
// duplicate key replaces the earlier value in the earlier place. On any failure the maps are empty and
// `version` holds what was reached. An index in the form this client writes is read by a scanner made
// for that form; any other text by the general streaming reader. No intermediate tree either way.
IndiceLeido leerIndice(std::string_view texto);
// The two readers apart, so that they can be compared. The exact one gives nothing for any text that is
// not in the written form; where it gives something, it is what the general one gives.
std::optional<IndiceLeido> leerIndiceExacto(std::string_view texto);
IndiceLeido leerIndiceGeneral(std::string_view texto);

// Names one content of the index file; `std::nullopt` = no file.
std::string identidadIndice(std::optional<std::string_view> texto);

struct DiarioLeido {
    bool valido = false;  // the journal extends this index: new records may follow it
    size_t finValido = 0; // bytes up to the end of its last complete line
    qint64 registros = 0; // records replayed
};

// Replays a journal onto `indice` when its first line names `identidad` or one of its fold marks does;
// otherwise changes nothing. A last line without its "\n" (torn by a crash) and lines that are not
// records are ignored.
DiarioLeido aplicarDiario(IndiceLeido& indice, std::string_view diario, const std::string& identidad);

// The index file's text: {"v":..,"archivos":{..},"carpetas":{..}} without whitespace, maps in order.
std::string textoIndice(int version, const MapaArchivos::Instantanea& archivos,
                        const MapaCarpetas::Instantanea& carpetas);

// The same text appended to `texto` in steps: `soltar` is called after each entry and may take what
// is there, so that the text of a large index is never whole in memory.
void escribirIndice(int version, const MapaArchivos::Instantanea& archivos,
                    const MapaCarpetas::Instantanea& carpetas, std::string& texto,
                    const std::function<void()>& soltar);

// Journal lines, each with its "\n".
std::string lineaCabecera(const std::string& identidad);
std::string lineaPliegue(const std::string& identidad);
std::string lineaArchivo(const QString& clave, const EntradaIndice& entrada);
std::string lineaCarpeta(const QString& clave, const QString& id);
std::string lineaSinCarpeta(const QString& clave);
