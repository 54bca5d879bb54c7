// The download area and the update manifest: published by the program for a disk image, signed with
// the development key of the data folder, served as-is under /descargas/.
#include "servicio_prueba.h"

#include <fstream>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace prueba;

namespace {

// Runs the order through the shell and gathers its standard output in pieces of up to 511
// characters. The exit status is dropped and a failed popen gives "", so callers notice a failure
// by the text they expected being absent.
std::string ejecutar(const std::string& orden) {
    std::string salida;
    FILE* p = popen(orden.c_str(), "r");
    char b[512];
    while (p && fgets(b, sizeof b, p))
        salida += b;
    if (p) pclose(p);
    return salida;
}

// The rest of the line after the mark: "clave: ab\nfin" with "clave: " gives "ab". Without a final
// newline the length overshoots and substr stops at the end of the text.
std::string despuesDe(const std::string& texto, const std::string& marca) {
    auto i = texto.find(marca);
    if (i == std::string::npos) return "";
    return texto.substr(i + marca.size(), texto.find('\n', i) - i - marca.size());
}

} // namespace

PRUEBA(descargas, manifiestoFirmado) {
    Servicio s({}, false);
    auto imagen = s.datos() / "Zelvo-9.dmg";
    std::string bytes(300000, '\0');
    // The pattern repeats every 253 bytes, out of step with power-of-two buffers, so a block lost
    // or repeated in transit would change the content.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    // The temporary stream closes at the end of this statement, so the whole image is on disk
    // before the program reads it.
    std::ofstream(imagen, std::ios::binary) << bytes;

    auto salida = ejecutar(rutaServicio + " --datos " + s.datos().string() + " --publicar " +
                           imagen.string() + " --compilacion 9 --version 1.4.0 --base-publica " + s.base());
    auto clave = despuesDe(salida, "Clave pública de actualizaciones (hex): ");
    // 32 key bytes make 64 hex digits; a missing mark gives "" and also stops here.
    IGUALES(clave.size(), 64u);
    struct stat st {};
    COMPROBAR(stat((s.datos() / "clave_actualizacion").c_str(), &st) == 0 && (st.st_mode & 077) == 0,
              "la clave privada es legible por otros");

    auto manifiesto = s.get("/descargas/version.json?t=123");
    IGUALES(manifiesto.estado, 200);
    auto mac = json::parse(manifiesto.cuerpo)["mac"];
    IGUALES(mac["compilacion"], 9);
    // The JSON library holds 9 and 9.0 equal, so the integer type needs its own check.
    COMPROBAR(mac["compilacion"].is_number_integer() && mac["tam"].is_number_integer());
    IGUALES(mac["version"], "1.4.0");
    IGUALES(mac["url"], s.base() + "/descargas/Zelvo-9.dmg");
    IGUALES(mac["tam"], bytes.size());
    unsigned char digesto[32];
    crypto_hash_sha256(digesto, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hexa[65];
    sodium_bin2hex(hexa, sizeof hexa, digesto, 32);
    IGUALES(mac["sha256"], std::string(hexa));
    IGUALES(s.get("/descargas/Zelvo-9.dmg?c=9").cuerpo, bytes);

    // The detached signature covers the exact bytes served.
    auto firmaB64 = s.get("/descargas/version.json.sig").cuerpo;
    unsigned char firma[64], pk[32];
    std::size_t largo = 0;
    COMPROBAR(sodium_base642bin(firma, sizeof firma, firmaB64.data(), firmaB64.size(), "\n", &largo, nullptr,
                                sodium_base64_VARIANT_ORIGINAL) == 0 &&
              largo == 64);
    COMPROBAR(sodium_hex2bin(pk, 32, clave.data(), clave.size(), nullptr, nullptr, nullptr) == 0);
    // Signature and key stay fixed between calls; only the message varies.
    auto verifica = [&](const std::string& m) {
        return crypto_sign_verify_detached(firma, reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                           pk) == 0;
    };
    COMPROBAR(verifica(manifiesto.cuerpo));
    auto cambiado = manifiesto.cuerpo;
    // The build number guarantees a 9 to replace, and the length stays the same.
    cambiado[cambiado.find('9')] = '8';
    COMPROBAR(!verifica(cambiado));

    // The key is kept: a second publication signs with the same one.
    auto otra = ejecutar(rutaServicio + " --datos " + s.datos().string() + " --clave-publica");
    IGUALES(despuesDe(otra, "Clave pública de actualizaciones (hex): "), clave);

    // An encoded climb out of the folder, the private key's name, a hidden name, an absent file
    // and a temporary one all get the same 404.
    for (const char* fuera : {"/descargas/..%2fzelvo.db", "/descargas/clave_actualizacion",
                              "/descargas/.oculto", "/descargas/nada.dmg", "/descargas/version.json.tmp"})
        IGUALES(s.get(fuera).estado, 404);
}
