// The program's windows by a short name, for tables of cases that cover
// every window of a program made by ProgramWorld.
#pragma once

#include "tests/support/ActiveWindow.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/DbGridSearchBar.h"
#include "ui/controls/FindTextDialog.h"
#include "ui/editdb/editdb.h"
#include "ui/FAbout/FAbout.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

// "find" is the find-text dialog of the main window's sections list, opened
// with its key.
inline QWidget* windowNamed(const QString& name)
{
    if (name == QLatin1String("main"))
        return fmMain;
    if (name == QLatin1String("editor"))
        return fmEditAforizm;
    if (name == QLatin1String("catalogue"))
        return fmEditdb;
    if (name == QLatin1String("search"))
        return fmSeek;
    if (name == QLatin1String("about"))
        return fmAboutBx ? fmAboutBx : CreateAboutBox(fmMain);
    if (name == QLatin1String("find")) {
        fmMain->show();
        fmMain->DBGridEh1->view()->setFocus();
        QTest::keyClick(fmMain->DBGridEh1->view(), Qt::Key_F, Qt::ControlModifier);
        return fmMain->DBGridEh1->findChild<controls::FindTextDialog*>();
    }
    return nullptr;
}

// Shows the window (modeless, whatever the program does) and makes it the
// active one, so that its keys and focus work as for a user.
inline bool showActive(QWidget* window)
{
    window->show();
    window->raise();
    return testsupport::activateAndWait(window);
}

// The object name a user would find a control by: its own or, for the parts
// of a compound control, that of the nearest named parent.
inline QString controlName(const QObject* o)
{
    for (; o; o = o->parent())
        if (!o->objectName().isEmpty())
            return o->objectName();
    return QStringLiteral("?");
}
