#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The text is not well-formed JSON, or not of the form a reader made for one shape expects: the reading
// stops and the caller reads it the general way.
struct TextoRoto {};

// The lexical part of JSON for the readers made for one shape of text (the service's listings, the sync
// index): strings with their UTF-8 checked as the general parser checks it, numbers by JSON's grammar,
// literals and white space. Each step moves `_p` past what it read, or throws TextoRoto.
class LexicoJson {
protected:
    explicit LexicoJson(std::string_view texto) : _p(texto.data()), _fin(texto.data() + texto.size()) {}

    bool _hay(char c) const { return _p != _fin && *_p == c; }
    void _espacio() {
        while (_p != _fin && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    void _literal(std::string_view palabra) {
        if (size_t(_fin - _p) < palabra.size() || std::string_view(_p, palabra.size()) != palabra)
            throw TextoRoto();
        _p += palabra.size();
    }

    // A string at its opening quote: the text between the quotes, UTF-8 checked as the generic reader
    // checks it. `escapes` tells whether it holds any (then still to be decoded).
    std::string_view _cadena(bool& escapes) {
        const char* inicio = ++_p;
        for (;;) {
            if (_p == _fin) throw TextoRoto();
            const auto c = static_cast<unsigned char>(*_p);
            if (c == '"') break;
            if (c == '\\') {
                escapes = true;
                _escape();
            } else if (c < 0x20) {
                throw TextoRoto();
            } else if (c < 0x80) {
                ++_p;
            } else {
                _utf8();
            }
        }
        const std::string_view v(inicio, size_t(_p - inicio));
        ++_p;
        return v;
    }
    void _escape() {
        ++_p;
        if (_p == _fin) throw TextoRoto();
        switch (*_p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++_p;
            return;
        case 'u':
            break;
        default:
            throw TextoRoto();
        }
        const unsigned alto = _hex4();
        if (alto >= 0xDC00 && alto <= 0xDFFF) throw TextoRoto();
        if (alto >= 0xD800 && alto <= 0xDBFF) {
            // A high surrogate only as the first half of a pair.
            if (_fin - _p < 2 || _p[0] != '\\' || _p[1] != 'u') throw TextoRoto();
            ++_p;
            const unsigned bajo = _hex4();
            if (bajo < 0xDC00 || bajo > 0xDFFF) throw TextoRoto();
        }
    }
    // After a 'u': four hex digits.
    unsigned _hex4() {
        ++_p;
        if (_fin - _p < 4) throw TextoRoto();
        unsigned v = 0;
        for (int k = 0; k < 4; ++k, ++_p) {
            const char c = *_p;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                throw TextoRoto();
        }
        return v;
    }
    // One multi-byte UTF-8 character: the well-formed byte sequences of Unicode only.
    void _utf8() {
        const auto b = [this](ptrdiff_t k) { return static_cast<unsigned char>(_p[k]); };
        const auto entre = [](unsigned char c, unsigned char de, unsigned char a) {
            return c >= de && c <= a;
        };
        const unsigned char c = b(0);
        int largo = 0;
        unsigned char de = 0x80, a = 0xBF; // the second byte's range
        if (entre(c, 0xC2, 0xDF)) {
            largo = 2;
        } else if (entre(c, 0xE0, 0xEF)) {
            largo = 3;
            if (c == 0xE0) de = 0xA0;
            if (c == 0xED) a = 0x9F;
        } else if (entre(c, 0xF0, 0xF4)) {
            largo = 4;
            if (c == 0xF0) de = 0x90;
            if (c == 0xF4) a = 0x8F;
        } else {
            throw TextoRoto();
        }
        if (_fin - _p < largo || !entre(b(1), de, a)) throw TextoRoto();
        for (int k = 2; k < largo; ++k)
            if (!entre(b(k), 0x80, 0xBF)) throw TextoRoto();
        _p += largo;
    }

    // A number by JSON's grammar. `corto`: an integer of at most 18 digits.
    void _numero(bool& corto) {
        const auto digito = [this] { return _p != _fin && *_p >= '0' && *_p <= '9'; };
        if (_hay('-')) ++_p;
        const char* digitos = _p;
        if (_hay('0'))
            ++_p;
        else if (digito())
            while (digito())
                ++_p;
        else
            throw TextoRoto();
        corto = _p - digitos <= 18;
        if (_hay('.')) {
            corto = false;
            ++_p;
            if (!digito()) throw TextoRoto();
            while (digito())
                ++_p;
        }
        if (_hay('e') || _hay('E')) {
            corto = false;
            ++_p;
            if (_hay('+') || _hay('-')) ++_p;
            if (!digito()) throw TextoRoto();
            while (digito())
                ++_p;
        }
    }
    // The value of a number `_numero` read from `inicio` to here as `corto`: up to 18 digits fit a
    // 64-bit integer whichever the sign.
    std::int64_t _enteroCorto(const char* inicio) const {
        const bool negativo = *inicio == '-';
        std::int64_t n = 0;
        for (const char* c = inicio + (negativo ? 1 : 0); c != _p; ++c)
            n = n * 10 + (*c - '0');
        return negativo ? -n : n;
    }

    const char* _p;
    const char* _fin;
};
