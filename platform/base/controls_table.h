// The built-in control classes: the one list that the dialog manager registers and that the
// resource compiler accepts, with the style constants and short-form statements scripts use.
//
// Adding a control is its window procedure (a file in user/, defined in namespace win16) and
// its block of rows here:
//   CONTROL(class, procedure, cursor, class style)   the class the dialog manager registers
//   STYLE(name)                   a style constant of win16.h that a script may use by name
//   STATEMENT(keyword, class, default style, form)   a short-form statement making the class,
//       with the style it starts from (before WS_CHILD | WS_VISIBLE, which every control
//       gets); form is Text (text, id, x, y, cx, cy [, style]), NoText (id, x, y, cx, cy
//       [, style]) or Icon (text, id, x, y [, cx, cy [, style]])
// A reader passes three macros of its own and takes the rows it needs. Names are expanded
// where the list is used: the styles and cursors come from win16.h, the procedures from the
// dialog manager's declarations.
#pragma once

#define ZOVA_BUILTIN_CONTROLS(CONTROL, STYLE, STATEMENT)                                           \
    CONTROL("STATIC", StaticProc, IDC_ARROW, 0)                                                    \
    STYLE(SS_LEFT)                                                                                 \
    STYLE(SS_CENTER)                                                                               \
    STYLE(SS_RIGHT)                                                                                \
    STYLE(SS_ICON)                                                                                 \
    STYLE(SS_BLACKRECT)                                                                            \
    STYLE(SS_SIMPLE)                                                                               \
    STYLE(SS_LEFTNOWORDWRAP)                                                                       \
    STYLE(SS_NOPREFIX)                                                                             \
    STATEMENT("LTEXT", "STATIC", SS_LEFT | WS_GROUP, Text)                                         \
    STATEMENT("CTEXT", "STATIC", SS_CENTER | WS_GROUP, Text)                                       \
    STATEMENT("RTEXT", "STATIC", SS_RIGHT | WS_GROUP, Text)                                        \
    STATEMENT("ICON", "STATIC", SS_ICON, Icon)                                                     \
                                                                                                   \
    CONTROL("BUTTON", ButtonProc, IDC_ARROW, CS_DBLCLKS)                                           \
    STYLE(BS_PUSHBUTTON)                                                                           \
    STYLE(BS_DEFPUSHBUTTON)                                                                        \
    STYLE(BS_CHECKBOX)                                                                             \
    STYLE(BS_AUTOCHECKBOX)                                                                         \
    STYLE(BS_RADIOBUTTON)                                                                          \
    STYLE(BS_3STATE)                                                                               \
    STYLE(BS_AUTO3STATE)                                                                           \
    STYLE(BS_GROUPBOX)                                                                             \
    STYLE(BS_USERBUTTON)                                                                           \
    STYLE(BS_AUTORADIOBUTTON)                                                                      \
    STYLE(BS_OWNERDRAW)                                                                            \
    STYLE(BS_LEFTTEXT)                                                                             \
    STATEMENT("PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, Text)                            \
    STATEMENT("DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, Text)                      \
    STATEMENT("GROUPBOX", "BUTTON", BS_GROUPBOX, Text)                                             \
    STATEMENT("CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP, Text)                                \
    STATEMENT("AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, Text)                        \
    STATEMENT("STATE3", "BUTTON", BS_3STATE | WS_TABSTOP, Text)                                    \
    STATEMENT("AUTO3STATE", "BUTTON", BS_AUTO3STATE | WS_TABSTOP, Text)                            \
    STATEMENT("RADIOBUTTON", "BUTTON", BS_RADIOBUTTON, Text)                                       \
    STATEMENT("AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON, Text)                               \
                                                                                                   \
    CONTROL("EDIT", EditProc, IDC_IBEAM, CS_DBLCLKS)                                               \
    STYLE(ES_LEFT)                                                                                 \
    STYLE(ES_CENTER)                                                                               \
    STYLE(ES_RIGHT)                                                                                \
    STYLE(ES_MULTILINE)                                                                            \
    STYLE(ES_UPPERCASE)                                                                            \
    STYLE(ES_LOWERCASE)                                                                            \
    STYLE(ES_PASSWORD)                                                                             \
    STYLE(ES_AUTOVSCROLL)                                                                          \
    STYLE(ES_AUTOHSCROLL)                                                                          \
    STYLE(ES_NOHIDESEL)                                                                            \
    STYLE(ES_READONLY)                                                                             \
    STATEMENT("EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP, NoText)                        \
                                                                                                   \
    CONTROL("SCROLLBAR", ScrollBarProc, IDC_ARROW, CS_DBLCLKS)                                     \
    STYLE(SBS_HORZ)                                                                                \
    STYLE(SBS_VERT)                                                                                \
    STATEMENT("SCROLLBAR", "SCROLLBAR", SBS_HORZ, NoText)
