#pragma once
// The settings and the certificate pins that every terminal dialog's SICCT client and the
// question about a changed terminal certificate use. The program reads both from the current
// user's registry hive; tests install their own.
class IAdminSettings;
namespace duror {
class PeerPinStore;
}

// Installs settings and pins (not owned); null restores the registry ones.
void SetTerminalServices(IAdminSettings* settings, duror::PeerPinStore* pins);

IAdminSettings* TerminalSettings();
duror::PeerPinStore* TerminalPins();
