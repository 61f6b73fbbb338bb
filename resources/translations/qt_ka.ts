<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Georgian for the texts of Qt itself that the desk and the service's host window show:
     the buttons of message boxes and dialogs, the context menus of edit boxes, date boxes and
     scroll bars. Debian's Qt has no Georgian of its own. Compiled by lrelease at build time. -->
<TS version="2.1" language="ka_GE">
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>კარგი</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>შენახვა</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>ყველას შენახვა</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>გახსნა</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>კი</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>ყველასთვის კი</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>არა</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>ყველასთვის არა</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>შეწყვეტა</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>ხელახლა ცდა</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>უგულებელყოფა</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>დახურვა</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>გაუქმება</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>არ შენახვა</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>დახმარება</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>გამოყენება</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>განულება</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>საწყისი მნიშვნელობები</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <source>OK</source>
        <translation>კარგი</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Show Details...</source>
        <translation>დეტალების ჩვენება...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>დეტალების დამალვა...</translation>
    </message>
    <message>
        <source>About Qt</source>
        <translation>Qt-ის შესახებ</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Undo</source>
        <translation>დაბრუნება</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>გამეორება</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>ამოჭრა</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>კოპირება</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>ჩასმა</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>წაშლა</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>ყველაფრის მონიშვნა</translation>
    </message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message>
        <source>&amp;Undo</source>
        <translation>დაბრუნება</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>გამეორება</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>ამოჭრა</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>კოპირება</translation>
    </message>
    <message>
        <source>Copy &amp;Link Location</source>
        <translation>ბმულის კოპირება</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>ჩასმა</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>წაშლა</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>ყველაფრის მონიშვნა</translation>
    </message>
</context>
<context>
    <name>QAbstractSpinBox</name>
    <message>
        <source>&amp;Select All</source>
        <translation>ყველაფრის მონიშვნა</translation>
    </message>
    <message>
        <source>&amp;Step up</source>
        <translation>გაზრდა</translation>
    </message>
    <message>
        <source>Step &amp;down</source>
        <translation>შემცირება</translation>
    </message>
</context>
<context>
    <name>QScrollBar</name>
    <message>
        <source>Scroll here</source>
        <translation>აქ გადასვლა</translation>
    </message>
    <message>
        <source>Left edge</source>
        <translation>მარცხენა კიდე</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>დასაწყისი</translation>
    </message>
    <message>
        <source>Right edge</source>
        <translation>მარჯვენა კიდე</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>ბოლო</translation>
    </message>
    <message>
        <source>Page left</source>
        <translation>გვერდით მარცხნივ</translation>
    </message>
    <message>
        <source>Page up</source>
        <translation>გვერდით ზემოთ</translation>
    </message>
    <message>
        <source>Page right</source>
        <translation>გვერდით მარჯვნივ</translation>
    </message>
    <message>
        <source>Page down</source>
        <translation>გვერდით ქვემოთ</translation>
    </message>
    <message>
        <source>Scroll left</source>
        <translation>მარცხნივ</translation>
    </message>
    <message>
        <source>Scroll up</source>
        <translation>ზემოთ</translation>
    </message>
    <message>
        <source>Scroll right</source>
        <translation>მარჯვნივ</translation>
    </message>
    <message>
        <source>Scroll down</source>
        <translation>ქვემოთ</translation>
    </message>
</context>
<context>
    <name>QTabBar</name>
    <message>
        <source>Scroll Left</source>
        <translation>მარცხნივ</translation>
    </message>
    <message>
        <source>Scroll Right</source>
        <translation>მარჯვნივ</translation>
    </message>
</context>
<context>
    <name>QComboBox</name>
    <message>
        <source>Open the combo box selection popup</source>
        <translation>სიის გახსნა</translation>
    </message>
    <message>
        <source>True</source>
        <translation>ჭეშმარიტი</translation>
    </message>
    <message>
        <source>False</source>
        <translation>მცდარი</translation>
    </message>
</context>
<context>
    <name>QDialog</name>
    <message>
        <source>What's This?</source>
        <translation>რა არის ეს?</translation>
    </message>
</context>
<context>
    <name>QWhatsThisAction</name>
    <message>
        <source>What's This?</source>
        <translation>რა არის ეს?</translation>
    </message>
</context>
</TS>
