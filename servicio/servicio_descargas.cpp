// The download area and the signed update manifest.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <fstream>
#include <iostream>
#include <regex>
#include <sodium.h>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// One letter or digit, then up to 127 more characters, so a name has 1 to 128 and can't begin with
// a dot or contain a slash.
const std::regex nombreDescarga(R"([A-Za-z0-9][A-Za-z0-9._-]{0,127})");

// The pattern has to match the whole name, but its class admits dots, so "a..b" would pass it and
// is refused by the second test.
bool nombreDescargaValido(const std::string& n) {
    return std::regex_match(n, nombreDescarga) && n.find("..") == std::string::npos;
}

// Writes a sibling ".tmp" and renames it over ruta, so a reader finds the old contents or the new,
// never half of them. With secreto set, escribirPrivado does the same job with an owner-only file.
void escribirAtomico(const fs::path& ruta, const std::string& datos, bool secreto = false) {
    if (secreto) return escribirPrivado(ruta, datos);
    auto temporal = ruta;
    temporal += ".tmp";
    {
        std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
        f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
        if (!f) throw std::runtime_error("no se pudo escribir " + temporal.string());
    }
    // The block above has closed the stream by now, so its buffer is flushed before the file takes
    // its final name.
    fs::rename(temporal, ruta);
}

// The development signing key lives in the data folder, readable only by its owner.
std::string claveSecreta(const fs::path& datos) {
    auto ruta = datos / "clave_actualizacion";
    std::string sk;
    if (fs::exists(ruta)) {
        std::ifstream f(ruta, std::ios::binary);
        sk.assign(std::istreambuf_iterator<char>(f), {});
    }
    // A missing file leaves sk empty, so this one test covers both that and a file of the wrong
    // length. Either way a new pair is made, and the public key given out by
    // clavePublicaActualizacion changes with it. pk isn't stored because it can be derived from
    // sk.
    if (sk.size() != crypto_sign_SECRETKEYBYTES) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        sk.assign(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(sk.data()));
        // On a first run the folder may not exist yet, and escribirPrivado doesn't create it.
        fs::create_directories(datos);
        escribirAtomico(ruta, sk, true);
    }
    return sk;
}

// The manifest published so far with one platform's entry put in or replaced; the other platforms'
// entries stay as they were.
json manifiestoConEntrada(const fs::path& ruta, const std::string& plataforma, json entrada) {
    json manifiesto = json::object();
    if (fs::exists(ruta)) {
        std::ifstream f(ruta, std::ios::binary);
        // With exceptions off, unreadable JSON comes back as a discarded value. That isn't an
        // object, so the manifest then starts empty.
        json previo = json::parse(f, nullptr, false);
        if (previo.is_object()) manifiesto = std::move(previo);
    }
    manifiesto[plataforma] = std::move(entrada);
    return manifiesto;
}

// Only the end of the name counts, and case matters: "version.json.sig" is served as text, while
// "x.DMG" falls through to the generic type.
std::string tipoDescarga(const std::string& nombre) {
    if (nombre.ends_with(".json")) return "application/json";
    if (nombre.ends_with(".sig")) return "text/plain; charset=utf-8";
    if (nombre.ends_with(".dmg")) return "application/x-apple-diskimage";
    if (nombre.ends_with(".tar")) return "application/x-tar";
    return "application/octet-stream";
}

} // namespace

// Derives the public key from the stored secret one, so the two can't drift apart. The first call
// on a new data folder creates the key.
std::string Servicio::clavePublicaActualizacion(const fs::path& datos, bool enBase64) {
    auto sk = claveSecreta(datos);
    std::string pk(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(pk.data()),
                                 reinterpret_cast<const unsigned char*>(sk.data()));
    return enBase64 ? base64(pk) : hex(pk);
}

// The order matters: the image is put in place, then measured and hashed, then described in the
// manifest, and the finished manifest is signed.
void Servicio::publicarActualizacion(const fs::path& datos, const fs::path& imagen, int64_t compilacion,
                                     const std::string& version, const std::string& base,
                                     const std::string& plataforma) {
    auto sk = claveSecreta(datos);
    auto carpeta = datos / "descargas";
    fs::create_directories(carpeta);
    auto nombre = imagen.filename().string();
    if (!nombreDescargaValido(nombre)) nombre = "Zelvo-" + std::to_string(compilacion) + ".dmg";
    auto destino = carpeta / nombre;
    // An image that already is the destination file isn't copied onto itself. Existence is tested
    // first because equivalent can fail on a missing path.
    if (!fs::exists(destino) || !fs::equivalent(imagen, destino)) {
        auto temporal = destino;
        temporal += ".tmp";
        // The download route refuses names ending in ".tmp", so a copy still in progress can't be
        // fetched.
        fs::copy_file(imagen, temporal, fs::copy_options::overwrite_existing);
        fs::rename(temporal, destino);
    }

    crypto_hash_sha256_state estado;
    crypto_hash_sha256_init(&estado);
    // Reads the published copy, not imagen, so the digest and size describe the bytes that clients
    // download.
    std::ifstream f(destino, std::ios::binary);
    std::vector<char> b(1 << 16);
    int64_t tam = 0;
    // The last block is usually short, which makes read fail although it delivered data; gcount
    // keeps it. A file of 100000 bytes gives 65536, then 34464 with a failed read, then 0, which
    // ends the loop.
    while (f.read(b.data(), static_cast<std::streamsize>(b.size())) || f.gcount() > 0) {
        crypto_hash_sha256_update(&estado, reinterpret_cast<const unsigned char*>(b.data()),
                                  static_cast<unsigned long long>(f.gcount()));
        tam += f.gcount();
    }
    std::string digesto(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&estado, reinterpret_cast<unsigned char*>(digesto.data()));

    json manifiesto = manifiestoConEntrada(carpeta / "version.json", plataforma,
                                           {{"compilacion", compilacion},
                                            {"version", version},
                                            {"url", base + "/descargas/" + codificarUrl(nombre)},
                                            {"sha256", hex(digesto)},
                                            {"tam", tam}});
    // The same string is signed and written, final newline included. The signature covers these
    // exact bytes, so formatting the JSON again would invalidate it.
    auto bytes = manifiesto.dump(2) + "\n";
    std::string firma(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(firma.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         reinterpret_cast<const unsigned char*>(sk.data()));
    escribirAtomico(carpeta / "version.json", bytes);
    escribirAtomico(carpeta / "version.json.sig", base64(firma) + "\n");
    // Only a warning, given once the manifest is already published. The limit is inclusive:
    // 314572800 bytes already triggers it.
    if (tam >= 300LL * 1024 * 1024)
        std::cerr << "aviso: la imagen mide 300 MiB o más; la aplicación la rechazará" << std::endl;
}

void Servicio::registrarDescargas() {
    ruta("GET", R"(/descargas/([^/]+))", Acceso::libre, [this](Contexto& c) {
        auto nombre = c.req.matches[1].str();
        auto ruta = op_.datos / "descargas" / nombre;
        // The name is checked before the disk is touched, and every refusal gives the same 404.
        if (!nombreDescargaValido(nombre) || nombre.ends_with(".tmp") || !fs::is_regular_file(ruta))
            throw ErrorHttp(404, "El archivo no existe en el área de descargas.");
        enviarArchivo(c.res, ruta, tipoDescarga(nombre));
    });
}

} // namespace servicio
