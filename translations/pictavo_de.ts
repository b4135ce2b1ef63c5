<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>OpenFilter</name>
    <message>
        <source>Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</source>
        <translation>Gängige Grafikdateien (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</source>
        <translation>TIFF-Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</translation>
    </message>
    <message>
        <source>CompuServe Bitmap (*.gif)</source>
        <translation>CompuServe-Bitmap (*.gif)</translation>
    </message>
    <message>
        <source>JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)</source>
        <translation>JPEG-Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)</translation>
    </message>
    <message>
        <source>PaintBrush (*.pcx)</source>
        <translation>PaintBrush (*.pcx)</translation>
    </message>
    <message>
        <source>Windows Bitmap (*.bmp;*.dib;*.rle)</source>
        <translation>Windows-Bitmap (*.bmp;*.dib;*.rle)</translation>
    </message>
    <message>
        <source>Windows Icon (*.ico)</source>
        <translation>Windows-Symbol (*.ico)</translation>
    </message>
    <message>
        <source>Windows Cursor (*.cur)</source>
        <translation>Windows-Mauszeiger (*.cur)</translation>
    </message>
    <message>
        <source>Portable Network Graphics (*.png)</source>
        <translation>Portable Network Graphics (*.png)</translation>
    </message>
    <message>
        <source>DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)</source>
        <translation>DICOM-Bild (*.dcm;*.dic;*.dicom;*.v2)</translation>
    </message>
    <message>
        <source>Windows Metafile (*.wmf)</source>
        <translation>Windows-Metadatei (*.wmf)</translation>
    </message>
    <message>
        <source>Enhanced Windows Metafile (*.emf)</source>
        <translation>Erweiterte Windows-Metadatei (*.emf)</translation>
    </message>
    <message>
        <source>Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</source>
        <translation>Targa-Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</translation>
    </message>
    <message>
        <source>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</source>
        <translation>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</translation>
    </message>
    <message>
        <source>Wireless Bitmap (*.wbmp)</source>
        <translation>Wireless-Bitmap (*.wbmp)</translation>
    </message>
    <message>
        <source>JPEG2000 (*.jp2)</source>
        <translation>JPEG 2000 (*.jp2)</translation>
    </message>
    <message>
        <source>JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)</source>
        <translation>JPEG-2000-Codestream (*.j2k;*.jpc;*.j2c)</translation>
    </message>
    <message>
        <source>Multipage PCX (*.dcx)</source>
        <translation>Mehrseitiges PCX (*.dcx)</translation>
    </message>
    <message>
        <source>Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</source>
        <translation>Kamera-RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</translation>
    </message>
    <message>
        <source>Photoshop PSD (*.psd)</source>
        <translation>Photoshop PSD (*.psd)</translation>
    </message>
    <message>
        <source>Vectorial objects (*.iev)</source>
        <translation>Vektorobjekte (*.iev)</translation>
    </message>
    <message>
        <source>Layers (*.lyr)</source>
        <translation>Ebenen (*.lyr)</translation>
    </message>
    <message>
        <source>Layers and objects (*.all)</source>
        <translation>Ebenen und Objekte (*.all)</translation>
    </message>
    <message>
        <source>High Efficiency Image File (*.heic;*.heif;*.hif)</source>
        <translation>High Efficiency Image File (*.heic;*.heif;*.hif)</translation>
    </message>
    <message>
        <source>AV1 Image File (*.avif)</source>
        <translation>AV1-Bilddatei (*.avif)</translation>
    </message>
    <message>
        <source>WebP Image (*.webp)</source>
        <translation>WebP-Bild (*.webp)</translation>
    </message>
    <message>
        <source>JPEG XL Image (*.jxl)</source>
        <translation>JPEG-XL-Bild (*.jxl)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Pictavo Converter</source>
        <translation>Pictavo Converter</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>Achtung!</translation>
    </message>
    <message>
        <source>No program could be started to open this (no desktop launcher is installed). Open it yourself:
%1</source>
        <translation>Es konnte kein Programm gestartet werden, um dies zu öffnen (kein Desktop-Starter installiert). Öffnen Sie es selbst:
%1</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
</context>
<context>
    <name>pictavo::ScanDialog</name>
    <message>
        <source>Scan</source>
        <translation>Scannen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Look for scanners again</source>
        <translation>Erneut nach Scannern suchen</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> dpi</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Graustufen</translation>
    </message>
    <message>
        <source>Line art</source>
        <translation>Strichzeichnung</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Automatic: one page from the flatbed, every sheet from the feeder</source>
        <translation>Automatisch: eine Seite vom Flachbett, jedes Blatt aus dem Einzug</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Scanner:</source>
        <translation>Scanner:</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Quelle:</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Modus:</translation>
    </message>
    <message>
        <source>Pages:</source>
        <translation>Seiten:</translation>
    </message>
    <message numerus="yes">
        <source>The scan was stopped; %n page(s) scanned.</source>
        <translation>
            <numerusform>Der Scan wurde angehalten; %n Seite gescannt.</numerusform>
            <numerusform>Der Scan wurde angehalten; %n Seiten gescannt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) scanned.</source>
        <translation>
            <numerusform>%n Seite gescannt.</numerusform>
            <numerusform>%n Seiten gescannt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Looking for scanners...</source>
        <translation>Suche nach Scannern...</translation>
    </message>
    <message>
        <source>No scanner was found.</source>
        <translation>Es wurde kein Scanner gefunden.</translation>
    </message>
    <message numerus="yes">
        <source>%n scanner(s) found.</source>
        <translation>
            <numerusform>%n Scanner gefunden.</numerusform>
            <numerusform>%n Scanner gefunden.</numerusform>
        </translation>
    </message>
    <message>
        <source>No scanner is chosen. Connect one and press Refresh.</source>
        <translation>Kein Scanner ausgewählt. Schließen Sie einen an und klicken Sie auf Aktualisieren.</translation>
    </message>
    <message>
        <source>Scanning...</source>
        <translation>Scannen...</translation>
    </message>
    <message>
        <source>Scanning page %1...</source>
        <translation>Seite %1 wird gescannt...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm1</name>
    <message>
        <source>Note: Auto settings option is faster and automatically set pdf page size according to image size and preserves image color value.</source>
        <translation>Hinweis: Die automatischen Einstellungen sind schneller, passen die PDF-Seitengröße automatisch an die Bildgröße an und erhalten die Farben des Bildes.</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>Width x Height</source>
        <translation>Breite x Höhe</translation>
    </message>
    <message>
        <source>File Path</source>
        <translation>Dateipfad</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Remove the selected file</source>
        <translation>Ausgewählte Datei entfernen</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Move the selected file up</source>
        <translation>Ausgewählte Datei nach oben schieben</translation>
    </message>
    <message>
        <source>Move the selected file down</source>
        <translation>Ausgewählte Datei nach unten schieben</translation>
    </message>
    <message>
        <source>&amp;Auto Settings</source>
        <translation>&amp;Automatische Einstellungen</translation>
    </message>
    <message>
        <source>Other Options:</source>
        <translation>Weitere Optionen:</translation>
    </message>
    <message>
        <source>Page and image settings</source>
        <translation>Seiten- und Bildeinstellungen</translation>
    </message>
    <message>
        <source>Output properties, security and bookmark settings</source>
        <translation>Ausgabe: Eigenschaften, Sicherheit und Lesezeichen</translation>
    </message>
    <message>
        <source>Click on item to see the preview</source>
        <translation>Eintrag anklicken, um die Vorschau zu sehen</translation>
    </message>
    <message>
        <source>Output Settings:</source>
        <translation>Ausgabeeinstellungen:</translation>
    </message>
    <message>
        <source>Convert to &amp;single Pdf: </source>
        <translation>In eine &amp;einzige PDF-Datei umwandeln: </translation>
    </message>
    <message>
        <source>Convert each &amp;image to new Pdf</source>
        <translation>Jedes &amp;Bild in eine eigene PDF-Datei umwandeln</translation>
    </message>
    <message>
        <source>Convert each &amp;page to new Pdf</source>
        <translation>Jede &amp;Seite in eine eigene PDF-Datei umwandeln</translation>
    </message>
    <message>
        <source>(for multipage tiff files.)</source>
        <translation>(für mehrseitige TIFF-Dateien.)</translation>
    </message>
    <message>
        <source>Convert to PDF</source>
        <translation>In PDF umwandeln</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) of the list cannot be read, so nothing was converted: %1.
Remove them from the list and press Convert again.</source>
        <translation>
            <numerusform>%n Datei der Liste kann nicht gelesen werden, daher wurde nichts umgewandelt: %1.
Entfernen Sie sie aus der Liste und klicken Sie erneut auf Umwandeln.</numerusform>
            <numerusform>%n Dateien der Liste können nicht gelesen werden, daher wurde nichts umgewandelt: %1.
Entfernen Sie sie aus der Liste und klicken Sie erneut auf Umwandeln.</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird angehalten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Stop the conversion (Esc)</source>
        <translation>Umwandlung anhalten (Esc)</translation>
    </message>
    <message>
        <source>The conversion was stopped.</source>
        <translation>Die Umwandlung wurde angehalten.</translation>
    </message>
    <message>
        <source>No PDF file was finished.</source>
        <translation>Keine PDF-Datei wurde fertiggestellt.</translation>
    </message>
    <message>
        <source>These PDF files were finished before it and are kept:</source>
        <translation>Diese PDF-Dateien waren vorher fertig und bleiben erhalten:</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and close the window?</source>
        <translation>Eine Umwandlung läuft. Anhalten und das Fenster schließen?</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Scan pages into the list</source>
        <translation>Seiten in die Liste scannen</translation>
    </message>
    <message>
        <source>1 scanned page has not been converted: discard it?</source>
        <translation>1 gescannte Seite wurde noch nicht umgewandelt: verwerfen?</translation>
    </message>
    <message>
        <source>%1 scanned pages have not been converted: discard them?</source>
        <translation>%1 gescannte Seiten wurden noch nicht umgewandelt: verwerfen?</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Geschützt</translation>
    </message>
    <message>
        <source>The PDF files will be protected with a password (Output Settings).</source>
        <translation>Die PDF-Dateien werden mit einem Kennwort geschützt (Ausgabeeinstellungen).</translation>
    </message>
    <message>
        <source>PDF/A</source>
        <translation>PDF/A</translation>
    </message>
    <message>
        <source>The PDF files will be archival PDF (PDF/A) (Output Settings).</source>
        <translation>Die PDF-Dateien werden als Archiv-PDF (PDF/A) geschrieben (Ausgabeeinstellungen).</translation>
    </message>
    <message>
        <source>Type the name of the PDF file in the box in place of &quot;%1&quot;.</source>
        <translation>Geben Sie im Feld den Namen der PDF-Datei anstelle von &quot;%1&quot; ein.</translation>
    </message>
    <message>
        <source>Sca&amp;n</source>
        <translation>Sca&amp;nnen</translation>
    </message>
    <message>
        <source>&amp;Convert</source>
        <translation>&amp;Umwandeln</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm2</name>
    <message>
        <source>Image Size</source>
        <translation>Bildgröße</translation>
    </message>
    <message>
        <source>Custom...</source>
        <translation>Benutzerdefiniert...</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Hochformat</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Querformat</translation>
    </message>
    <message>
        <source>Fit with aspect ratio</source>
        <translation>Einpassen mit Seitenverhältnis</translation>
    </message>
    <message>
        <source>Stretch to page size</source>
        <translation>Auf Seitengröße strecken</translation>
    </message>
    <message>
        <source>Original Size</source>
        <translation>Originalgröße</translation>
    </message>
    <message>
        <source>0 Degree</source>
        <translation>0 Grad</translation>
    </message>
    <message>
        <source>90 Degrees</source>
        <translation>90 Grad</translation>
    </message>
    <message>
        <source>180 Degrees</source>
        <translation>180 Grad</translation>
    </message>
    <message>
        <source>270 Degrees</source>
        <translation>270 Grad</translation>
    </message>
    <message>
        <source>Keep original image data when possible</source>
        <translation>Originale Bilddaten nach Möglichkeit beibehalten</translation>
    </message>
    <message>
        <source>Page size from the image&apos;s resolution</source>
        <translation>Seitengröße aus der Bildauflösung</translation>
    </message>
    <message>
        <source>Make text searchable (OCR)</source>
        <translation>Text durchsuchbar machen (OCR)</translation>
    </message>
    <message>
        <source>Reduce pictures above</source>
        <translation>Bilder verkleinern über</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> dpi</translation>
    </message>
    <message>
        <source>Top left</source>
        <translation>Oben links</translation>
    </message>
    <message>
        <source>Top centre</source>
        <translation>Oben Mitte</translation>
    </message>
    <message>
        <source>Top right</source>
        <translation>Oben rechts</translation>
    </message>
    <message>
        <source>Middle left</source>
        <translation>Mitte links</translation>
    </message>
    <message>
        <source>Middle centre</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Middle right</source>
        <translation>Mitte rechts</translation>
    </message>
    <message>
        <source>Bottom left</source>
        <translation>Unten links</translation>
    </message>
    <message>
        <source>Bottom centre</source>
        <translation>Unten Mitte</translation>
    </message>
    <message>
        <source>Bottom right</source>
        <translation>Unten rechts</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>Punkt</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>Achtung!</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Pdf Page Settings</source>
        <translation>PDF-Seiteneinstellungen</translation>
    </message>
    <message>
        <source>Page Size:</source>
        <translation>Seitengröße:</translation>
    </message>
    <message>
        <source>Orientation:</source>
        <translation>Ausrichtung:</translation>
    </message>
    <message>
        <source>Image Size &amp;&amp; Position</source>
        <translation>Bildgröße &amp;&amp; Position</translation>
    </message>
    <message>
        <source>Image Size:</source>
        <translation>Bildgröße:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Image Effect &amp;&amp; Rotation</source>
        <translation>Bildeffekte &amp;&amp; Drehung</translation>
    </message>
    <message>
        <source>Flip Horizontally</source>
        <translation>Horizontal spiegeln</translation>
    </message>
    <message>
        <source>Flip Vertically</source>
        <translation>Vertikal spiegeln</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>Negativ</translation>
    </message>
    <message>
        <source>Deskew Image</source>
        <translation>Bild begradigen</translation>
    </message>
    <message>
        <source>Image Rotation:</source>
        <translation>Bilddrehung:</translation>
    </message>
    <message>
        <source>Clockwise</source>
        <translation>im Uhrzeigersinn</translation>
    </message>
    <message>
        <source>Image Quality</source>
        <translation>Bildqualität</translation>
    </message>
    <message>
        <source>Compress Image(s)</source>
        <translation>Bild(er) komprimieren</translation>
    </message>
    <message>
        <source>Auto Equalize</source>
        <translation>Automatisch ausgleichen</translation>
    </message>
    <message>
        <source>Set JPEG quality</source>
        <translation>JPEG-Qualität festlegen</translation>
    </message>
    <message>
        <source>Set JPEG Smooth</source>
        <translation>JPEG-Glättung festlegen</translation>
    </message>
    <message>
        <source>Pictures with more pixels per inch than this, as drawn on their page, are resampled down to it: a much smaller PDF that looks the same on screen and in print. Each picture keeps its place on the page</source>
        <translation>Bilder mit mehr Pixeln pro Zoll als diesem Wert, so wie sie auf ihrer Seite gezeichnet werden, werden darauf heruntergerechnet: eine viel kleinere PDF-Datei, die am Bildschirm und im Druck gleich aussieht. Jedes Bild behält seinen Platz auf der Seite</translation>
    </message>
    <message>
        <source>JPEG, PNG and TIFF pages that need no flip, equalisation, colour reduction or deskew go into the PDF as they are: no loss, and as fast as a copy</source>
        <translation>JPEG-, PNG- und TIFF-Seiten, die weder Spiegelung, Ausgleich, Farbreduktion noch Begradigung brauchen, kommen unverändert in die PDF-Datei: ohne Verlust und so schnell wie eine Kopie</translation>
    </message>
    <message>
        <source>Recognise the text of every page and lay it, invisible, over the picture, so that it can be searched, selected and copied</source>
        <translation>Den Text jeder Seite erkennen und unsichtbar über das Bild legen, damit er durchsucht, markiert und kopiert werden kann</translation>
    </message>
    <message>
        <source>Image Color</source>
        <translation>Bildfarbe</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Grayscale</source>
        <translation>Graustufen</translation>
    </message>
    <message>
        <source>Black/White</source>
        <translation>Schwarzweiß</translation>
    </message>
    <message>
        <source>Auto calculate threshold</source>
        <translation>Schwellenwert automatisch berechnen</translation>
    </message>
    <message>
        <source>Maximum entropy threshold</source>
        <translation>Schwellenwert nach maximaler Entropie</translation>
    </message>
    <message>
        <source>Custom Threshold</source>
        <translation>Eigener Schwellenwert</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>* 1 inch = 72 points</source>
        <translation>* 1 Zoll = 72 Punkt</translation>
    </message>
    <message>
        <source>Languages:</source>
        <translation>Sprachen:</translation>
    </message>
    <message>
        <source>The text recogniser is not installed</source>
        <translation>Die Texterkennung ist nicht installiert</translation>
    </message>
    <message>
        <source>Installed: %1. Join several with +, e.g. eng+deu</source>
        <translation>Installiert: %1. Mehrere mit + verbinden, z. B. eng+deu</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a black/white threshold: type a whole number from %2 to %3.</source>
        <translation>„%1“ ist kein Schwarzweiß-Schwellenwert: Geben Sie eine ganze Zahl von %2 bis %3 ein.</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm3</name>
    <message>
        <source>Alert!</source>
        <translation>Achtung!</translation>
    </message>
    <message>
        <source>Property, Security &amp; Bookmark settings </source>
        <translation>Einstellungen für Eigenschaften, Sicherheit &amp; Lesezeichen </translation>
    </message>
    <message>
        <source>Editable item:</source>
        <translation>Bearbeitbare Angaben:</translation>
    </message>
    <message>
        <source>PDF Author</source>
        <translation>PDF-Autor</translation>
    </message>
    <message>
        <source>PDF Title</source>
        <translation>PDF-Titel</translation>
    </message>
    <message>
        <source>PDF Subject</source>
        <translation>PDF-Thema</translation>
    </message>
    <message>
        <source>PDF Keywords</source>
        <translation>PDF-Stichwörter</translation>
    </message>
    <message>
        <source>Non-editable item:</source>
        <translation>Nicht bearbeitbare Angaben:</translation>
    </message>
    <message>
        <source>Pdf Creator</source>
        <translation>PDF-Ersteller</translation>
    </message>
    <message>
        <source>Pdf Producer</source>
        <translation>PDF-Erzeuger</translation>
    </message>
    <message>
        <source>Add Security</source>
        <translation>Sicherheit hinzufügen</translation>
    </message>
    <message>
        <source>PDF Open Password</source>
        <translation>Kennwort zum Öffnen</translation>
    </message>
    <message>
        <source>PDF Restrictions Password</source>
        <translation>Kennwort für Einschränkungen</translation>
    </message>
    <message>
        <source>Allow PDF Printing</source>
        <translation>Drucken erlauben</translation>
    </message>
    <message>
        <source>High Resolution</source>
        <translation>Hohe Auflösung</translation>
    </message>
    <message>
        <source>Low Resolution</source>
        <translation>Niedrige Auflösung</translation>
    </message>
    <message>
        <source>Allow Content Copy</source>
        <translation>Kopieren des Inhalts erlauben</translation>
    </message>
    <message>
        <source>Allow Change</source>
        <translation>Ändern erlauben</translation>
    </message>
    <message>
        <source>Allow Add Annotations</source>
        <translation>Hinzufügen von Anmerkungen erlauben</translation>
    </message>
    <message>
        <source>Allow Form Filling</source>
        <translation>Ausfüllen von Formularen erlauben</translation>
    </message>
    <message>
        <source>Allow Content Copying for Accessibility</source>
        <translation>Kopieren des Inhalts für Barrierefreiheit erlauben</translation>
    </message>
    <message>
        <source>Allow Assemble Document</source>
        <translation>Zusammenstellen des Dokuments erlauben</translation>
    </message>
    <message>
        <source>Add Outline (bookmark)</source>
        <translation>Gliederung hinzufügen (Lesezeichen)</translation>
    </message>
    <message>
        <source>Use file name without file extension as bookmark title</source>
        <translation>Dateinamen ohne Erweiterung als Lesezeichentitel verwenden</translation>
    </message>
    <message>
        <source>Use file name as bookmark title</source>
        <translation>Dateinamen als Lesezeichentitel verwenden</translation>
    </message>
    <message>
        <source>Show the bookmark panel on initial view</source>
        <translation>Lesezeichenleiste beim Öffnen anzeigen</translation>
    </message>
    <message>
        <source>Output Properties</source>
        <translation>Ausgabe-Eigenschaften</translation>
    </message>
    <message>
        <source>Output Security</source>
        <translation>Ausgabe-Sicherheit</translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1.</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden.</translation>
    </message>
    <message>
        <source>Please select password.</source>
        <translation>Bitte ein Kennwort auswählen.</translation>
    </message>
    <message>
        <source>No open password provided.</source>
        <translation>Kein Kennwort zum Öffnen angegeben.</translation>
    </message>
    <message>
        <source>No owner password provided.</source>
        <translation>Kein Besitzerkennwort angegeben.</translation>
    </message>
    <message>
        <source>Archival PDF (PDF/A)</source>
        <translation>Archiv-PDF (PDF/A)</translation>
    </message>
    <message>
        <source>Not available with Add Security: a PDF/A file cannot be encrypted.</source>
        <translation>Nicht zusammen mit „Sicherheit hinzufügen“ möglich: Eine PDF/A-Datei kann nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>Not available with Archival PDF (PDF/A): a PDF/A file cannot be encrypted.</source>
        <translation>Nicht zusammen mit „Archiv-PDF (PDF/A)“ möglich: Eine PDF/A-Datei kann nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>An archival PDF (PDF/A) cannot be encrypted: turn off Archival PDF (PDF/A) or Add Security.</source>
        <translation>Ein Archiv-PDF (PDF/A) kann nicht verschlüsselt werden: Schalten Sie „Archiv-PDF (PDF/A)“ oder „Sicherheit hinzufügen“ aus.</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm5</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Image files to PDF documents</source>
        <translation>Bilddateien in PDF-Dokumente</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>pictavo::ThumbnailView</name>
    <message>
        <source>This picture cannot be read</source>
        <translation>Dieses Bild kann nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>pictavo::WindowConversionHost</name>
    <message>
        <source>These pictures would give PDF files of the same name, one replacing the other, so nothing was converted:</source>
        <translation>Diese Bilder ergäben PDF-Dateien gleichen Namens, von denen eine die andere ersetzen würde; daher wurde nichts umgewandelt:</translation>
    </message>
    <message>
        <source>Rename one of them or convert them in separate runs.</source>
        <translation>Benennen Sie eines davon um oder wandeln Sie sie getrennt um.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF file(s) in the chosen folder would be replaced:</source>
        <translation>
            <numerusform>%n PDF-Datei im gewählten Ordner würde ersetzt:</numerusform>
            <numerusform>%n PDF-Dateien im gewählten Ordner würden ersetzt:</numerusform>
        </translation>
    </message>
    <message>
        <source>No PDF file can be written in the folder %1: %2.
Choose another folder.</source>
        <translation>Im Ordner %1 kann keine PDF-Datei geschrieben werden: %2.
Wählen Sie einen anderen Ordner.</translation>
    </message>
</context>
</TS>
