#include "manager/core/stringtable.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by id: lookups search it by halves. Keep new entries in order.
constexpr StringTableEntry kStrings[] = {
    {100, "80 17 40 00 10 50 0E 44 69 61 67 6E 6F 73 65 20 6C 7B 75 66 74"},
    {101, "Inf&o über %s..."},
    {102, "80 58 00 00 00"},
    {104, "80 29 00 00 "},
    {105, "80 24 00 00 00"},
    {106, "80 26 00 00 00"},
    {112, "80 13 00 46 00"},
    {113, "Datei %s enthält keine gültige Firmware."},
    {114, "80 13 00 81 00"},
    {115, "[FEHLER]: Keine Antwort auf IDS_SICCT_CLOSE Kommando erhalten."},
    {116, "80 11 %s 01 00"},
    {117, "80 13 %s A1 00"},
    {118, "80 13 %s 80 00"},
    {119, "80 13 %s 67 00"},
    {120, "80 13 %s 66 00"},
    {121, "80 13 %s 6A 00"},
    {124, "Socket geschlossen."},
    {125, "WSA Error: 0x%x"},
    {126, "80 11 00 00"},
    {127, "CT neu starten..."},
    {128, "80 20 00 01"},
    {138, "20 11 00 00"},
    {139, "Signatur OK"},
    {140, "Signatur fehlerhaft!"},
    {141, "Warte auf Reset"},
    {142, "Warten abgeschlossen. Das Gerät ist wieder betriebsbereit."},
    {143, "Error 0x6401: Opening CT Session was not successful. Username not found."},
    {144, "Error 0x6402: Opening CT Session was not successful. Invalid Password."},
    {145, "Terminal / Keyboard wartet auf Benutzereingabe"},
    {146, "[FEHLER]: Verbindungsproblem: Terminal / Keyboard antwortet nicht."},
    {147, "Die Konfiguration von %s konnte nicht geöffnet werden.\nÜberprüfen Sie die Einstellungen des Internet Explorers. Stellen Sie sicher, dass auf der Registrierkarte \"Erweitert\" die Einstellung TLS 1.0 aktiviert ist."},
    {174, "CT Sitzung konnte nicht geschlossen werden."},
    {175, "CTAPI: -1: Ungültiger Parameter oder Wert"},
    {176, "CTAPI: -10: nicht behebbarer Übertragungsfehler oder Timeout abgelaufen."},
    {177, "CTAPI: -8: CT Fehler"},
    {178, "CTAPI: -11: Speicherzuordnungsfehler im HTSI"},
    {179, "CTAPI: -127: Funktionsabbruch durch Host / Betriebssystem"},
    {180, "CTAPI: -128: HTSI-Fehler"},
    {181, "CT Sitzung konnte nicht geöffnet werden"},
    {182, "Info"},
    {200, "Zertifikat für %s (%s)"},
    {201, "Das Zertifikat ist gültig."},
    {202, "Das Zertifikat ist abgelaufen."},
    {203, "Es wurde kein gültiges Zertifikat gefunden."},
    {1999, "[WARNUNG]: Ausführung durch den Benutzer abgebrochen."},
    {2001, "CT Sitzung geöffnet"},
    {2003, "Downloadsitzung wird geöffnet"},
    {2004, "Sende Daten"},
    {2005, "Downloadsitzung wird geschlossen"},
    {2006, "CT Sitzung wird geschlossen..."},
    {2007, "CT Sitzung wird geöffnet..."},
    {2009, "SSL wird geöffnet"},
    {2010, "SSL geöffnet"},
    {2011, "Warte auf Antwort vom Terminal"},
    {2012, "SSL wurde geschlossen"},
    {4001, "[FEHLER]: Kann nicht zum Socket verbinden."},
    {4002, "[FEHLER]: Kein Protokoll angegeben."},
    {4003, "[FEHLER]: SSL/TLS Shutdown."},
    {4004, "[FEHLER]: Keine Empfangsbestätigung des SICCT Download Pakets erhalten."},
    {4006, "[FEHLER]: Das Terminal / Keyboard liefert keine Angabe über die maximale Paketgröße."},
    {4009, "[FEHLER]: Netzwerkfehler, WSAStartup() fehlgeschlagen."},
    {4010, "[FEHLER]: m_pSocketConn konnte nicht erstellt werden."},
    {4011, "[FEHLER]: SSL-Verbindung kann nicht hergestellt werden.\r\n  Bitte beenden Sie alle offenen Verbindungen zum Terminal/Keyboard.\r\n  Prüfen Sie ob eine SM.KT im Slot SM 1 oder SM 2 steckt und aktiviert ist (nur bei Onlinephase)."},
    {4012, "[FEHLER]: Zugriff auf Socket fehlgeschlagen."},
    {4013, "[FEHLER]: Das Zertifikat des Terminals %s:%u weicht vom vertrauenswürdigen Zertifikat ab. Es wurden keine Daten gesendet."},
    {4014, "Das Zertifikat des Terminals %s:%u hat sich geändert.\n\nVertrauenswürdiger Fingerabdruck (SHA-256):\n%s\n\nVorgelegter Fingerabdruck (SHA-256):\n%s\n\nSoll dem neuen Zertifikat künftig vertraut werden?"},
    {4015, "Benutzername und Kennwort dürfen nur Zeichen des Zeichensatzes ISO 8859-1 enthalten."},
    {6000, "CT_SESSION_INIT Fehler 0x6200: Session bereits vorhanden."},
    {6001, "CT_SESSION_INIT Fehler 0x6400: Timeout, Abbruch oder ungültiger Name oder Passwort."},
    {6002, "CT_SESSION_INIT Fehler 0x6900: Zugriff verweigert."},
    {6003, "CT_SESSION_INIT Sitzung wurde erfolgreich geöffnet."},
    {6004, "CT_SESSION_CLOSE Fehler 0x6200: keine offene Session vorhanden."},
    {6005, "CT_SESSION_CLOSE Fehler 0x6400: Schließen der Session gescheitert."},
    {6006, "CT_SESSION_CLOSE Fehler 0x6403: Ungültige Session-ID."},
    {6007, "CT_SESSION_CLOSE Fehler 0x6900: Kommando nicht zulässig keine offene Session vorhanden."},
    {6008, "CT_SESSION_CLOSE Sitzung wurde erfolgreich geschlossen."},
    {6009, "SICCT Fehler 0x6400: Firmware-Datei ungültig oder unzulässige Version."},
    {6010, "SICCT Fehler 0x6501: Speicherfehler."},
    {6012, "SICCT Fehler 0x6900: Kommando nicht zulässig, keine Downloadsitzung geöffnet."},
    {6014, "Download wurde beendet."},
    {6016, "Download wurde initialisiert."},
    {6017, "SICCT Fehler 0x6700: ungültige Länge LC oder falsche Anzahl an DO Objekten im Kommando."},
    {6018, "SICCT Fehler 0x6900: Ungültiges Kommando."},
    {6019, "SICCT Fehler 0x6941: FU nicht verfügbar oder beschäftigt."},
    {6020, "SICCT Fehler 0x6A00: Ungültiger Parameter P1, P2."},
    {6021, "SICCT Fehler 0x6A80: Ungültiges Daten Objekt."},
    {6022, "SICCT Fehler 0x6A88: Daten Objekt fehlt."},
    {6023, "SICCT Fehler 0x6C00: Ungültige Längenangabe (LE)."},
    {6024, "SICCT Fehler 0x6D00: Ungültiges INS Byte."},
    {6025, "SICCT Fehler 0x6E00: Ungültiges CLS Byte."},
    {6026, "SICCT Fehler 0x6F00: Kommunikation mit ICC nicht möglich."},
    {6027, "Unbekannter Kommandostatus"},
    {6028, "SICCT Antwort 0x9000: Kommando erfolgreich ausgeführt."},
    {6029, "SICCT Fehler 0x6400: Allgemeiner Fehler."},
    {6030, "SICCT Fehler 0x6400: Execution Error."},
    {6031, "SICCT Fehler 0x64A1: Keine Karte im Leser."},
    {6032, "SICCT Fehler 0x6900: Keine CT Sitzung offen oder keine Berechtigung."},
    {6033, "SICCT Fehler 0x%.2x%.2x"},
    {6034, "Unbekannter Fehler"},
};

// Returns the row for id, or null. Ids are not array positions, because the numbering has gaps:
// 103 is missing between 102 and 104. A row placed out of order can be missed or hide others
// without any error, and of two rows with the same id the second would not be found.
const StringTableEntry* Find(uint32_t id) {
    // lower_bound gives the first row whose id is not below the wanted one, which need not be a
    // match: 103 lands on the row of 104, and 7000 lands on the end.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringTableEntry& e, uint32_t v) { return e.id < v; });
    // The end test has to come first, because the end iterator must not be dereferenced. The id
    // test then turns the near miss for 103 into null.
    return it != std::end(kStrings) && it->id == id ? it : nullptr;
}

}  // namespace

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed or written to. A text with placeholders, such as 4013 with %s and %u, needs arguments of
// the same number, order and type, so a changed placeholder means a change in the code that
// formats it.
const char* StringTable::Text(uint32_t id) {
    const StringTableEntry* e = Find(id);
    // Load builds a std::string from this result, which must not be done from null, hence the
    // empty text for a missing id. A wrong number therefore shows up as a blank message and not as
    // a failure.
    return e ? e->text : "";
}

// Tells a missing id from a row whose text is empty, which the result of Text alone cannot do.
bool StringTable::Has(uint32_t id) { return Find(id) != nullptr; }

// Gives the first row of the array itself, not a copy. No closing row marks the end, so a caller
// who passes null for count cannot tell from the data where to stop.
const StringTableEntry* StringTable::Entries(size_t* count) {
    if (count) *count = std::size(kStrings);
    return kStrings;
}
