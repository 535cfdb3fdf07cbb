#pragma once

class QObject;
class QWidget;

namespace qm {

// `object` as a widget, or null for any other object. For code that is handed every object of
// the process (accessibility factories, the application's event filters): Qt WebEngine's
// classes carry no run-time type information, and a qobject_cast on them trips the
// undefined-behaviour checker's type check although the cast itself is sound.
QWidget* widgetOf(QObject* object);

} // namespace qm
