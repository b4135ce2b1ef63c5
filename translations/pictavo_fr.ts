<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>OpenFilter</name>
    <message>
        <source>Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</source>
        <translation>Fichiers graphiques courants (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</source>
        <translation>Image TIFF (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</translation>
    </message>
    <message>
        <source>CompuServe Bitmap (*.gif)</source>
        <translation>Image CompuServe (*.gif)</translation>
    </message>
    <message>
        <source>JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)</source>
        <translation>Image JPEG (*.jpg;*.jpeg;*.jpe;*.jif)</translation>
    </message>
    <message>
        <source>PaintBrush (*.pcx)</source>
        <translation>PaintBrush (*.pcx)</translation>
    </message>
    <message>
        <source>Windows Bitmap (*.bmp;*.dib;*.rle)</source>
        <translation>Image bitmap Windows (*.bmp;*.dib;*.rle)</translation>
    </message>
    <message>
        <source>Windows Icon (*.ico)</source>
        <translation>Icône Windows (*.ico)</translation>
    </message>
    <message>
        <source>Windows Cursor (*.cur)</source>
        <translation>Curseur Windows (*.cur)</translation>
    </message>
    <message>
        <source>Portable Network Graphics (*.png)</source>
        <translation>Portable Network Graphics (*.png)</translation>
    </message>
    <message>
        <source>DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)</source>
        <translation>Image DICOM (*.dcm;*.dic;*.dicom;*.v2)</translation>
    </message>
    <message>
        <source>Windows Metafile (*.wmf)</source>
        <translation>Métafichier Windows (*.wmf)</translation>
    </message>
    <message>
        <source>Enhanced Windows Metafile (*.emf)</source>
        <translation>Métafichier Windows amélioré (*.emf)</translation>
    </message>
    <message>
        <source>Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</source>
        <translation>Image Targa (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</translation>
    </message>
    <message>
        <source>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</source>
        <translation>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</translation>
    </message>
    <message>
        <source>Wireless Bitmap (*.wbmp)</source>
        <translation>Image Wireless Bitmap (*.wbmp)</translation>
    </message>
    <message>
        <source>JPEG2000 (*.jp2)</source>
        <translation>JPEG 2000 (*.jp2)</translation>
    </message>
    <message>
        <source>JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)</source>
        <translation>Flux de code JPEG 2000 (*.j2k;*.jpc;*.j2c)</translation>
    </message>
    <message>
        <source>Multipage PCX (*.dcx)</source>
        <translation>PCX multipage (*.dcx)</translation>
    </message>
    <message>
        <source>Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</source>
        <translation>RAW d&apos;appareil photo (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</translation>
    </message>
    <message>
        <source>Photoshop PSD (*.psd)</source>
        <translation>Photoshop PSD (*.psd)</translation>
    </message>
    <message>
        <source>Vectorial objects (*.iev)</source>
        <translation>Objets vectoriels (*.iev)</translation>
    </message>
    <message>
        <source>Layers (*.lyr)</source>
        <translation>Calques (*.lyr)</translation>
    </message>
    <message>
        <source>Layers and objects (*.all)</source>
        <translation>Calques et objets (*.all)</translation>
    </message>
    <message>
        <source>High Efficiency Image File (*.heic;*.heif;*.hif)</source>
        <translation>Fichier image haute efficacité (HEIF) (*.heic;*.heif;*.hif)</translation>
    </message>
    <message>
        <source>AV1 Image File (*.avif)</source>
        <translation>Fichier image AV1 (*.avif)</translation>
    </message>
    <message>
        <source>WebP Image (*.webp)</source>
        <translation>Image WebP (*.webp)</translation>
    </message>
    <message>
        <source>JPEG XL Image (*.jxl)</source>
        <translation>Image JPEG XL (*.jxl)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmer</translation>
    </message>
    <message>
        <source>Pictavo Converter</source>
        <translation>Pictavo Converter</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>Attention !</translation>
    </message>
    <message>
        <source>No program could be started to open this (no desktop launcher is installed). Open it yourself:
%1</source>
        <translation>Aucun programme n&apos;a pu être lancé pour l&apos;ouvrir (aucun lanceur de bureau n&apos;est installé). Ouvrez-le vous-même :
%1</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
</context>
<context>
    <name>pictavo::ScanDialog</name>
    <message>
        <source>Scan</source>
        <translation>Numériser</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Look for scanners again</source>
        <translation>Rechercher à nouveau les scanners</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> ppp</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Niveaux de gris</translation>
    </message>
    <message>
        <source>Line art</source>
        <translation>Trait</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>Automatic: one page from the flatbed, every sheet from the feeder</source>
        <translation>Automatique : une page depuis la vitre, chaque feuille depuis le chargeur</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Scanner:</source>
        <translation>Scanner :</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source :</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Résolution :</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Mode :</translation>
    </message>
    <message>
        <source>Pages:</source>
        <translation>Pages :</translation>
    </message>
    <message numerus="yes">
        <source>The scan was stopped; %n page(s) scanned.</source>
        <translation>
            <numerusform>La numérisation a été arrêtée ; %n page numérisée.</numerusform>
            <numerusform>La numérisation a été arrêtée ; %n pages numérisées.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) scanned.</source>
        <translation>
            <numerusform>%n page numérisée.</numerusform>
            <numerusform>%n pages numérisées.</numerusform>
        </translation>
    </message>
    <message>
        <source>Looking for scanners...</source>
        <translation>Recherche des scanners...</translation>
    </message>
    <message>
        <source>No scanner was found.</source>
        <translation>Aucun scanner n&apos;a été trouvé.</translation>
    </message>
    <message numerus="yes">
        <source>%n scanner(s) found.</source>
        <translation>
            <numerusform>%n scanner trouvé.</numerusform>
            <numerusform>%n scanners trouvés.</numerusform>
        </translation>
    </message>
    <message>
        <source>No scanner is chosen. Connect one and press Refresh.</source>
        <translation>Aucun scanner n’est choisi. Branchez-en un et cliquez sur Actualiser.</translation>
    </message>
    <message>
        <source>Scanning...</source>
        <translation>Numérisation...</translation>
    </message>
    <message>
        <source>Scanning page %1...</source>
        <translation>Numérisation de la page %1...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Arrêt en cours...</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm1</name>
    <message>
        <source>Note: Auto settings option is faster and automatically set pdf page size according to image size and preserves image color value.</source>
        <translation>Remarque : les réglages automatiques sont plus rapides, adaptent automatiquement la taille de la page PDF à celle de l&apos;image et conservent les couleurs de l&apos;image.</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Width x Height</source>
        <translation>Largeur x hauteur</translation>
    </message>
    <message>
        <source>File Path</source>
        <translation>Chemin du fichier</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Ajouter des fichiers</translation>
    </message>
    <message>
        <source>Remove the selected file</source>
        <translation>Retirer le fichier sélectionné</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Vider la liste</translation>
    </message>
    <message>
        <source>Move the selected file up</source>
        <translation>Monter le fichier sélectionné</translation>
    </message>
    <message>
        <source>Move the selected file down</source>
        <translation>Descendre le fichier sélectionné</translation>
    </message>
    <message>
        <source>&amp;Auto Settings</source>
        <translation>Réglages &amp;automatiques</translation>
    </message>
    <message>
        <source>Other Options:</source>
        <translation>Autres options :</translation>
    </message>
    <message>
        <source>Page and image settings</source>
        <translation>Réglages de page et d&apos;image</translation>
    </message>
    <message>
        <source>Output properties, security and bookmark settings</source>
        <translation>Sortie : propriétés, sécurité et signets</translation>
    </message>
    <message>
        <source>Click on item to see the preview</source>
        <translation>Cliquez sur un élément pour voir l&apos;aperçu</translation>
    </message>
    <message>
        <source>Output Settings:</source>
        <translation>Réglages de sortie :</translation>
    </message>
    <message>
        <source>Convert to &amp;single Pdf: </source>
        <translation>Convertir en un &amp;seul PDF : </translation>
    </message>
    <message>
        <source>Convert each &amp;image to new Pdf</source>
        <translation>Convertir chaque &amp;image en un nouveau PDF</translation>
    </message>
    <message>
        <source>Convert each &amp;page to new Pdf</source>
        <translation>Convertir chaque &amp;page en un nouveau PDF</translation>
    </message>
    <message>
        <source>(for multipage tiff files.)</source>
        <translation>(pour les fichiers TIFF multipages.)</translation>
    </message>
    <message>
        <source>Convert to PDF</source>
        <translation>Convertir en PDF</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) of the list cannot be read, so nothing was converted: %1.
Remove them from the list and press Convert again.</source>
        <translation>
            <numerusform>%n fichier de la liste ne peut pas être lu, rien n&apos;a donc été converti : %1.
Retirez-le de la liste et cliquez de nouveau sur Convertir.</numerusform>
            <numerusform>%n fichiers de la liste ne peuvent pas être lus, rien n&apos;a donc été converti : %1.
Retirez-les de la liste et cliquez de nouveau sur Convertir.</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Arrêt en cours</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Stop the conversion (Esc)</source>
        <translation>Arrêter la conversion (Échap)</translation>
    </message>
    <message>
        <source>The conversion was stopped.</source>
        <translation>La conversion a été arrêtée.</translation>
    </message>
    <message>
        <source>No PDF file was finished.</source>
        <translation>Aucun fichier PDF n&apos;a été terminé.</translation>
    </message>
    <message>
        <source>These PDF files were finished before it and are kept:</source>
        <translation>Ces fichiers PDF étaient terminés avant et sont conservés :</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>et %1 de plus</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and close the window?</source>
        <translation>Une conversion est en cours. L&apos;arrêter et fermer la fenêtre ?</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Scan pages into the list</source>
        <translation>Numériser des pages dans la liste</translation>
    </message>
    <message>
        <source>1 scanned page has not been converted: discard it?</source>
        <translation>1 page numérisée n&apos;a pas été convertie : la supprimer ?</translation>
    </message>
    <message>
        <source>%1 scanned pages have not been converted: discard them?</source>
        <translation>%1 pages numérisées n&apos;ont pas été converties : les supprimer ?</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Protégé</translation>
    </message>
    <message>
        <source>The PDF files will be protected with a password (Output Settings).</source>
        <translation>Les fichiers PDF seront protégés par un mot de passe (Réglages de sortie).</translation>
    </message>
    <message>
        <source>PDF/A</source>
        <translation>PDF/A</translation>
    </message>
    <message>
        <source>The PDF files will be archival PDF (PDF/A) (Output Settings).</source>
        <translation>Les fichiers PDF seront des PDF d’archivage (PDF/A) (Réglages de sortie).</translation>
    </message>
    <message>
        <source>Type the name of the PDF file in the box in place of &quot;%1&quot;.</source>
        <translation>Saisissez le nom du fichier PDF dans la zone à la place de &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Sca&amp;n</source>
        <translation>&amp;Numériser</translation>
    </message>
    <message>
        <source>&amp;Convert</source>
        <translation>&amp;Convertir</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm2</name>
    <message>
        <source>Image Size</source>
        <translation>Taille de l&apos;image</translation>
    </message>
    <message>
        <source>Custom...</source>
        <translation>Personnalisé...</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Paysage</translation>
    </message>
    <message>
        <source>Fit with aspect ratio</source>
        <translation>Ajuster en gardant les proportions</translation>
    </message>
    <message>
        <source>Stretch to page size</source>
        <translation>Étirer à la taille de la page</translation>
    </message>
    <message>
        <source>Original Size</source>
        <translation>Taille d&apos;origine</translation>
    </message>
    <message>
        <source>0 Degree</source>
        <translation>0 degré</translation>
    </message>
    <message>
        <source>90 Degrees</source>
        <translation>90 degrés</translation>
    </message>
    <message>
        <source>180 Degrees</source>
        <translation>180 degrés</translation>
    </message>
    <message>
        <source>270 Degrees</source>
        <translation>270 degrés</translation>
    </message>
    <message>
        <source>Keep original image data when possible</source>
        <translation>Conserver les données d&apos;image d&apos;origine si possible</translation>
    </message>
    <message>
        <source>Page size from the image&apos;s resolution</source>
        <translation>Taille de page d&apos;après la résolution de l&apos;image</translation>
    </message>
    <message>
        <source>Make text searchable (OCR)</source>
        <translation>Rendre le texte cherchable (OCR)</translation>
    </message>
    <message>
        <source>Reduce pictures above</source>
        <translation>Réduire les images au-delà de</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> ppp</translation>
    </message>
    <message>
        <source>Top left</source>
        <translation>En haut à gauche</translation>
    </message>
    <message>
        <source>Top centre</source>
        <translation>En haut au centre</translation>
    </message>
    <message>
        <source>Top right</source>
        <translation>En haut à droite</translation>
    </message>
    <message>
        <source>Middle left</source>
        <translation>Au milieu à gauche</translation>
    </message>
    <message>
        <source>Middle centre</source>
        <translation>Au centre</translation>
    </message>
    <message>
        <source>Middle right</source>
        <translation>Au milieu à droite</translation>
    </message>
    <message>
        <source>Bottom left</source>
        <translation>En bas à gauche</translation>
    </message>
    <message>
        <source>Bottom centre</source>
        <translation>En bas au centre</translation>
    </message>
    <message>
        <source>Bottom right</source>
        <translation>En bas à droite</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Largeur :</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>points</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Hauteur :</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>Attention !</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message>
        <source>Pdf Page Settings</source>
        <translation>Réglages de la page PDF</translation>
    </message>
    <message>
        <source>Page Size:</source>
        <translation>Taille de page :</translation>
    </message>
    <message>
        <source>Orientation:</source>
        <translation>Orientation :</translation>
    </message>
    <message>
        <source>Image Size &amp;&amp; Position</source>
        <translation>Taille &amp;&amp; position de l&apos;image</translation>
    </message>
    <message>
        <source>Image Size:</source>
        <translation>Taille de l&apos;image :</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position :</translation>
    </message>
    <message>
        <source>Image Effect &amp;&amp; Rotation</source>
        <translation>Effets &amp;&amp; rotation de l&apos;image</translation>
    </message>
    <message>
        <source>Flip Horizontally</source>
        <translation>Retourner horizontalement</translation>
    </message>
    <message>
        <source>Flip Vertically</source>
        <translation>Retourner verticalement</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>Négatif</translation>
    </message>
    <message>
        <source>Deskew Image</source>
        <translation>Redresser l&apos;image</translation>
    </message>
    <message>
        <source>Image Rotation:</source>
        <translation>Rotation de l&apos;image :</translation>
    </message>
    <message>
        <source>Clockwise</source>
        <translation>sens horaire</translation>
    </message>
    <message>
        <source>Image Quality</source>
        <translation>Qualité de l&apos;image</translation>
    </message>
    <message>
        <source>Compress Image(s)</source>
        <translation>Compresser les images</translation>
    </message>
    <message>
        <source>Auto Equalize</source>
        <translation>Égalisation automatique</translation>
    </message>
    <message>
        <source>Set JPEG quality</source>
        <translation>Définir la qualité JPEG</translation>
    </message>
    <message>
        <source>Set JPEG Smooth</source>
        <translation>Définir le lissage JPEG</translation>
    </message>
    <message>
        <source>Pictures with more pixels per inch than this, as drawn on their page, are resampled down to it: a much smaller PDF that looks the same on screen and in print. Each picture keeps its place on the page</source>
        <translation>Les images ayant plus de pixels par pouce que cette valeur, telles que dessinées sur leur page, sont rééchantillonnées à cette valeur : un PDF bien plus petit, identique à l&apos;écran et à l&apos;impression. Chaque image garde sa place sur la page</translation>
    </message>
    <message>
        <source>JPEG, PNG and TIFF pages that need no flip, equalisation, colour reduction or deskew go into the PDF as they are: no loss, and as fast as a copy</source>
        <translation>Les pages JPEG, PNG et TIFF qui ne demandent ni retournement, ni égalisation, ni réduction des couleurs, ni redressement entrent telles quelles dans le PDF : sans perte, et aussi vite qu&apos;une copie</translation>
    </message>
    <message>
        <source>Recognise the text of every page and lay it, invisible, over the picture, so that it can be searched, selected and copied</source>
        <translation>Reconnaître le texte de chaque page et le poser, invisible, sur l&apos;image, pour pouvoir le chercher, le sélectionner et le copier</translation>
    </message>
    <message>
        <source>Image Color</source>
        <translation>Couleur de l&apos;image</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Grayscale</source>
        <translation>Niveaux de gris</translation>
    </message>
    <message>
        <source>Black/White</source>
        <translation>Noir et blanc</translation>
    </message>
    <message>
        <source>Auto calculate threshold</source>
        <translation>Calculer le seuil automatiquement</translation>
    </message>
    <message>
        <source>Maximum entropy threshold</source>
        <translation>Seuil d&apos;entropie maximale</translation>
    </message>
    <message>
        <source>Custom Threshold</source>
        <translation>Seuil personnalisé</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>* 1 inch = 72 points</source>
        <translation>* 1 pouce = 72 points</translation>
    </message>
    <message>
        <source>Languages:</source>
        <translation>Langues :</translation>
    </message>
    <message>
        <source>The text recogniser is not installed</source>
        <translation>La reconnaissance de texte n&apos;est pas installée</translation>
    </message>
    <message>
        <source>Installed: %1. Join several with +, e.g. eng+deu</source>
        <translation>Installées : %1. En joindre plusieurs avec +, par ex. eng+fra</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a black/white threshold: type a whole number from %2 to %3.</source>
        <translation>« %1 » n&apos;est pas un seuil noir et blanc : saisissez un nombre entier de %2 à %3.</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm3</name>
    <message>
        <source>Alert!</source>
        <translation>Attention !</translation>
    </message>
    <message>
        <source>Property, Security &amp; Bookmark settings </source>
        <translation>Réglages des propriétés, de la sécurité et des signets </translation>
    </message>
    <message>
        <source>Editable item:</source>
        <translation>Éléments modifiables :</translation>
    </message>
    <message>
        <source>PDF Author</source>
        <translation>Auteur du PDF</translation>
    </message>
    <message>
        <source>PDF Title</source>
        <translation>Titre du PDF</translation>
    </message>
    <message>
        <source>PDF Subject</source>
        <translation>Sujet du PDF</translation>
    </message>
    <message>
        <source>PDF Keywords</source>
        <translation>Mots-clés du PDF</translation>
    </message>
    <message>
        <source>Non-editable item:</source>
        <translation>Éléments non modifiables :</translation>
    </message>
    <message>
        <source>Pdf Creator</source>
        <translation>Créateur du PDF</translation>
    </message>
    <message>
        <source>Pdf Producer</source>
        <translation>Producteur du PDF</translation>
    </message>
    <message>
        <source>Add Security</source>
        <translation>Ajouter une sécurité</translation>
    </message>
    <message>
        <source>PDF Open Password</source>
        <translation>Mot de passe d&apos;ouverture</translation>
    </message>
    <message>
        <source>PDF Restrictions Password</source>
        <translation>Mot de passe des restrictions</translation>
    </message>
    <message>
        <source>Allow PDF Printing</source>
        <translation>Autoriser l&apos;impression</translation>
    </message>
    <message>
        <source>High Resolution</source>
        <translation>Haute résolution</translation>
    </message>
    <message>
        <source>Low Resolution</source>
        <translation>Basse résolution</translation>
    </message>
    <message>
        <source>Allow Content Copy</source>
        <translation>Autoriser la copie du contenu</translation>
    </message>
    <message>
        <source>Allow Change</source>
        <translation>Autoriser les modifications</translation>
    </message>
    <message>
        <source>Allow Add Annotations</source>
        <translation>Autoriser l&apos;ajout d&apos;annotations</translation>
    </message>
    <message>
        <source>Allow Form Filling</source>
        <translation>Autoriser le remplissage des formulaires</translation>
    </message>
    <message>
        <source>Allow Content Copying for Accessibility</source>
        <translation>Autoriser la copie du contenu pour l&apos;accessibilité</translation>
    </message>
    <message>
        <source>Allow Assemble Document</source>
        <translation>Autoriser l&apos;assemblage du document</translation>
    </message>
    <message>
        <source>Add Outline (bookmark)</source>
        <translation>Ajouter un plan (signets)</translation>
    </message>
    <message>
        <source>Use file name without file extension as bookmark title</source>
        <translation>Utiliser le nom du fichier sans extension comme titre du signet</translation>
    </message>
    <message>
        <source>Use file name as bookmark title</source>
        <translation>Utiliser le nom du fichier comme titre du signet</translation>
    </message>
    <message>
        <source>Show the bookmark panel on initial view</source>
        <translation>Afficher le panneau des signets à l&apos;ouverture</translation>
    </message>
    <message>
        <source>Output Properties</source>
        <translation>Propriétés de sortie</translation>
    </message>
    <message>
        <source>Output Security</source>
        <translation>Sécurité de sortie</translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <translation>Signets</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1.</source>
        <translation>Les réglages n&apos;ont pas pu être enregistrés dans %1.</translation>
    </message>
    <message>
        <source>Please select password.</source>
        <translation>Veuillez choisir un mot de passe.</translation>
    </message>
    <message>
        <source>No open password provided.</source>
        <translation>Aucun mot de passe d&apos;ouverture indiqué.</translation>
    </message>
    <message>
        <source>No owner password provided.</source>
        <translation>Aucun mot de passe du propriétaire indiqué.</translation>
    </message>
    <message>
        <source>Archival PDF (PDF/A)</source>
        <translation>PDF d’archivage (PDF/A)</translation>
    </message>
    <message>
        <source>Not available with Add Security: a PDF/A file cannot be encrypted.</source>
        <translation>Indisponible avec « Ajouter une sécurité » : un fichier PDF/A ne peut pas être chiffré.</translation>
    </message>
    <message>
        <source>Not available with Archival PDF (PDF/A): a PDF/A file cannot be encrypted.</source>
        <translation>Indisponible avec « PDF d’archivage (PDF/A) » : un fichier PDF/A ne peut pas être chiffré.</translation>
    </message>
    <message>
        <source>An archival PDF (PDF/A) cannot be encrypted: turn off Archival PDF (PDF/A) or Add Security.</source>
        <translation>Un PDF d’archivage (PDF/A) ne peut pas être chiffré : désactivez « PDF d’archivage (PDF/A) » ou « Ajouter une sécurité ».</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm5</name>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Image files to PDF documents</source>
        <translation>Des fichiers image aux documents PDF</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>pictavo::ThumbnailView</name>
    <message>
        <source>This picture cannot be read</source>
        <translation>Cette image ne peut pas être lue</translation>
    </message>
</context>
<context>
    <name>pictavo::WindowConversionHost</name>
    <message>
        <source>These pictures would give PDF files of the same name, one replacing the other, so nothing was converted:</source>
        <translation>Ces images donneraient des fichiers PDF de même nom, l&apos;un remplaçant l&apos;autre ; rien n&apos;a donc été converti :</translation>
    </message>
    <message>
        <source>Rename one of them or convert them in separate runs.</source>
        <translation>Renommez l&apos;une d&apos;elles ou convertissez-les séparément.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>et %1 de plus</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF file(s) in the chosen folder would be replaced:</source>
        <translation>
            <numerusform>%n fichier PDF du dossier choisi serait remplacé :</numerusform>
            <numerusform>%n fichiers PDF du dossier choisi seraient remplacés :</numerusform>
        </translation>
    </message>
    <message>
        <source>No PDF file can be written in the folder %1: %2.
Choose another folder.</source>
        <translation>Aucun fichier PDF ne peut être écrit dans le dossier %1 : %2.
Choisissez un autre dossier.</translation>
    </message>
</context>
</TS>
