// The stored values: each one's name in the store and the default a start
// writes where it is missing or empty. A new value is one more line here.
//
// The store is the registry on Windows; on Linux it is one INI file, whose
// layout (sections, escapes, the older forms it still reads) is described
// at the top of platform/qt/registry_qt.cpp.
#pragma once

// A flag is on only when its text is exactly FLAG_TRUE.
inline constexpr const char* FLAG_TRUE = "True";
inline constexpr const char* FLAG_FALSE = "False";

// The port the relay serves and clients connect to unless told otherwise.
inline constexpr const char* DEFAULT_PORT_TEXT = "2048";

struct StoredSetting {
    const char* name;
    const char* fallback;
};

inline constexpr StoredSetting SERVER_SETTING{"Server", "localhost"};                 // the server box
inline constexpr StoredSetting PORT_SETTING{"Port", DEFAULT_PORT_TEXT};               // the port box
inline constexpr StoredSetting AUTO_SEND_SETTING{"AutoSenden", FLAG_TRUE};            // the AutoSenden tick
inline constexpr StoredSetting POP_UP_SETTING{"PopUp!", FLAG_TRUE};                   // the window comes forward on text
inline constexpr StoredSetting SERVER_PORT_SETTING{"ServerPort", DEFAULT_PORT_TEXT};  // the port the relay thread serves
inline constexpr StoredSetting SERVER_ACTIVE_SETTING{"ServerAktiv", FLAG_TRUE};       // host the relay at start
inline constexpr StoredSetting AUTO_CONNECT_SETTING{"AutoConnect", FLAG_TRUE};        // connect at start
// The name in front of every sent text; blank: the login name, which is
// also what a start writes where it is missing.
inline constexpr StoredSetting NAME_SETTING{"Name", ""};
inline constexpr StoredSetting NOTIFY_SETTING{"Benachrichtigung", FLAG_TRUE};  // tell of text while elsewhere
inline constexpr StoredSetting TIME_STAMP_SETTING{"Zeitstempel", FLAG_FALSE};   // "[HH:MM] " before each text in the log
inline constexpr StoredSetting RECONNECT_SETTING{"Wieder verbinden", FLAG_FALSE};  // connect again after a lost connection
inline constexpr StoredSetting SOUND_SETTING{"Ton", FLAG_FALSE};  // a sound for text while elsewhere
// The main window's place and size, saved at exit; missing: where the
// window first opens, which a start writes.
inline constexpr StoredSetting WINDOW_SETTING{"Fenster", ""};
