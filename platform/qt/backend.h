// Shared inside the Qt backend only: the program never includes this.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/types.h"

class QWidget;

namespace plat::qt {

// Windows-1252 at the widget boundary. Bytes that the code page leaves
// undefined map to the control characters of the same number, so that every
// byte survives a round trip; characters that Windows-1252 lacks become '?'.
QString FromCp1252(const char* text, qsizetype length = -1);
QString FromCp1252(const QByteArray& bytes);
QByteArray ToCp1252(const QString& text);

// The body of a notification that shows text (shell backend): control
// characters as their pictures, escaped for a server that reads markup.
QString NotificationBody(const QString& text, bool markup);

// The UI thread's queue of posted messages (window backend).
bool IsUiThread();
// Drops messages already posted to window with this message number and
// wParam, so that they are never delivered.
void RemovePostedMessages(HWND window, UINT message, WPARAM wParam);

// Handles and widgets.
QWidget* WidgetOf(HWND window);
HWND HandleOf(QWidget* widget);

}  // namespace plat::qt
