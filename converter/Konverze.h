// The conversion of a Pascal source file into an HTML page that shows the
// source in a preformatted block with comments, reserved words and asm
// blocks marked. No user interface here; the main window calls ConvertFile.
#pragma once

#include <array>
#include <string>
#include <string_view>

// One highlighting style: the markup written around the page and its parts.
struct TStylZvyrazneni {
    std::string_view TeloZacatek;
    std::string_view TeloKonec;
    std::string_view TextZacatek;
    std::string_view TextKonec;
    std::string_view KomentarZacatek;
    std::string_view KomentarKonec;
    std::string_view KlicoveSlovoZacatek;
    std::string_view KlicoveSlovoKonec;
    std::string_view AsmZacatek;
    std::string_view AsmKonec;
};

extern const TStylZvyrazneni StylTurboPascal;
extern const TStylZvyrazneni StylDelphi;

// The style of an entry of the style list: 0 "Turbo Pascal", any other "Delphi".
const TStylZvyrazneni& StylPodleIndexu(int index);

extern const std::array<std::string_view, 71> KlicovaSlova;

// Whether the word is one of KlicovaSlova, with regard to case.
bool JeKlicoveSlovo(std::string_view slovo);

// Whether c is one of the separators (Oddelovace) between words.
bool JeOddelovac(char c);

enum TStav { stavKod, stavRetezec, stavKomentar };

// The scan of one source: converts its lines one after another, carrying
// the comment, string and asm state from each line to the next.
class TLineConverter {
public:
    explicit TLineConverter(const TStylZvyrazneni& styl) : FStyl(styl) {}

    // The converted radek (vystup), valid until the next call.
    std::string_view ConvertLine(std::string_view radek);

    TStav Stav() const { return FStav; }
    bool VAsm() const { return FVAsm; }

private:
    // Applies the rules of one separator at radek[i]; returns how many
    // characters it took (two for the "*)" that ends a comment).
    size_t ConvertSeparator(std::string_view radek, size_t i);
    // number is the word's place among the reserved words, -1 for none.
    void ConvertWord(std::string_view slovo, int number, bool hasAmpersand);

    // The output line is written through FOut into FVystup, which keeps the
    // size of the longest line so far; Room makes space for count bytes.
    void Room(size_t count)
    {
        if (static_cast<size_t>(FEnd - FOut) < count)
            Grow(count);
    }
    void Grow(size_t count);
    void Put(char c) { *FOut++ = c; }
    void Put(std::string_view text);
    void PutText(std::string_view text, bool hasAmpersand);

    const TStylZvyrazneni& FStyl;
    TStav FStav = stavKod;
    bool FVAsm = false;
    std::string FVystup;
    char* FOut = nullptr;
    char* FEnd = nullptr;
};

// The target derived from a source path: its extension (from the last "."
// after the last "/") replaced by ".html", or ".html" appended.
std::string HtmlFileName(std::string_view sourceName);

// Writes the page of the source file zdroj into the file cil, created or
// replaced only once the source is open and the page is complete: after a
// failure cil keeps what it held. A cil that is the source file itself is
// refused. File failures raise EInOutError.
void ConvertFile(const std::string& zdroj, const std::string& cil, const TStylZvyrazneni& styl);
