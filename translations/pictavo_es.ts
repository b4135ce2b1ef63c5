<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>OpenFilter</name>
    <message>
        <source>Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</source>
        <translation>Archivos gráficos comunes (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>Todos los archivos (*.*)</translation>
    </message>
    <message>
        <source>TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</source>
        <translation>Mapa de bits TIFF (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)</translation>
    </message>
    <message>
        <source>CompuServe Bitmap (*.gif)</source>
        <translation>Mapa de bits CompuServe (*.gif)</translation>
    </message>
    <message>
        <source>JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)</source>
        <translation>Mapa de bits JPEG (*.jpg;*.jpeg;*.jpe;*.jif)</translation>
    </message>
    <message>
        <source>PaintBrush (*.pcx)</source>
        <translation>PaintBrush (*.pcx)</translation>
    </message>
    <message>
        <source>Windows Bitmap (*.bmp;*.dib;*.rle)</source>
        <translation>Mapa de bits de Windows (*.bmp;*.dib;*.rle)</translation>
    </message>
    <message>
        <source>Windows Icon (*.ico)</source>
        <translation>Icono de Windows (*.ico)</translation>
    </message>
    <message>
        <source>Windows Cursor (*.cur)</source>
        <translation>Cursor de Windows (*.cur)</translation>
    </message>
    <message>
        <source>Portable Network Graphics (*.png)</source>
        <translation>Portable Network Graphics (*.png)</translation>
    </message>
    <message>
        <source>DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)</source>
        <translation>Imagen DICOM (*.dcm;*.dic;*.dicom;*.v2)</translation>
    </message>
    <message>
        <source>Windows Metafile (*.wmf)</source>
        <translation>Metarchivo de Windows (*.wmf)</translation>
    </message>
    <message>
        <source>Enhanced Windows Metafile (*.emf)</source>
        <translation>Metarchivo mejorado de Windows (*.emf)</translation>
    </message>
    <message>
        <source>Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</source>
        <translation>Mapa de bits Targa (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)</translation>
    </message>
    <message>
        <source>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</source>
        <translation>Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)</translation>
    </message>
    <message>
        <source>Wireless Bitmap (*.wbmp)</source>
        <translation>Mapa de bits inalámbrico (*.wbmp)</translation>
    </message>
    <message>
        <source>JPEG2000 (*.jp2)</source>
        <translation>JPEG 2000 (*.jp2)</translation>
    </message>
    <message>
        <source>JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)</source>
        <translation>Flujo de código JPEG 2000 (*.j2k;*.jpc;*.j2c)</translation>
    </message>
    <message>
        <source>Multipage PCX (*.dcx)</source>
        <translation>PCX de varias páginas (*.dcx)</translation>
    </message>
    <message>
        <source>Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</source>
        <translation>RAW de cámara (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)</translation>
    </message>
    <message>
        <source>Photoshop PSD (*.psd)</source>
        <translation>Photoshop PSD (*.psd)</translation>
    </message>
    <message>
        <source>Vectorial objects (*.iev)</source>
        <translation>Objetos vectoriales (*.iev)</translation>
    </message>
    <message>
        <source>Layers (*.lyr)</source>
        <translation>Capas (*.lyr)</translation>
    </message>
    <message>
        <source>Layers and objects (*.all)</source>
        <translation>Capas y objetos (*.all)</translation>
    </message>
    <message>
        <source>High Efficiency Image File (*.heic;*.heif;*.hif)</source>
        <translation>Archivo de imagen de alta eficiencia (*.heic;*.heif;*.hif)</translation>
    </message>
    <message>
        <source>AV1 Image File (*.avif)</source>
        <translation>Archivo de imagen AV1 (*.avif)</translation>
    </message>
    <message>
        <source>WebP Image (*.webp)</source>
        <translation>Imagen WebP (*.webp)</translation>
    </message>
    <message>
        <source>JPEG XL Image (*.jxl)</source>
        <translation>Imagen JPEG XL (*.jxl)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Pictavo Converter</source>
        <translation>Pictavo Converter</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>¡Atención!</translation>
    </message>
    <message>
        <source>No program could be started to open this (no desktop launcher is installed). Open it yourself:
%1</source>
        <translation>No se pudo iniciar ningún programa para abrir esto (no hay ningún lanzador de escritorio instalado). Ábralo usted mismo:
%1</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
</context>
<context>
    <name>pictavo::ScanDialog</name>
    <message>
        <source>Scan</source>
        <translation>Escanear</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Look for scanners again</source>
        <translation>Buscar escáneres de nuevo</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> ppp</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Escala de grises</translation>
    </message>
    <message>
        <source>Line art</source>
        <translation>Línea</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message>
        <source>Automatic: one page from the flatbed, every sheet from the feeder</source>
        <translation>Automático: una página desde el cristal, cada hoja desde el alimentador</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Scanner:</source>
        <translation>Escáner:</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Origen:</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Resolución:</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Modo:</translation>
    </message>
    <message>
        <source>Pages:</source>
        <translation>Páginas:</translation>
    </message>
    <message numerus="yes">
        <source>The scan was stopped; %n page(s) scanned.</source>
        <translation>
            <numerusform>El escaneo se detuvo; %n página escaneada.</numerusform>
            <numerusform>El escaneo se detuvo; %n páginas escaneadas.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) scanned.</source>
        <translation>
            <numerusform>%n página escaneada.</numerusform>
            <numerusform>%n páginas escaneadas.</numerusform>
        </translation>
    </message>
    <message>
        <source>Looking for scanners...</source>
        <translation>Buscando escáneres...</translation>
    </message>
    <message>
        <source>No scanner was found.</source>
        <translation>No se encontró ningún escáner.</translation>
    </message>
    <message numerus="yes">
        <source>%n scanner(s) found.</source>
        <translation>
            <numerusform>%n escáner encontrado.</numerusform>
            <numerusform>%n escáneres encontrados.</numerusform>
        </translation>
    </message>
    <message>
        <source>No scanner is chosen. Connect one and press Refresh.</source>
        <translation>No hay ningún escáner elegido. Conecte uno y pulse Actualizar.</translation>
    </message>
    <message>
        <source>Scanning...</source>
        <translation>Escaneando...</translation>
    </message>
    <message>
        <source>Scanning page %1...</source>
        <translation>Escaneando la página %1...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm1</name>
    <message>
        <source>Note: Auto settings option is faster and automatically set pdf page size according to image size and preserves image color value.</source>
        <translation>Nota: los ajustes automáticos son más rápidos, ajustan automáticamente el tamaño de la página PDF al de la imagen y conservan los colores de la imagen.</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Nombre de archivo</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Páginas</translation>
    </message>
    <message>
        <source>Width x Height</source>
        <translation>Ancho x alto</translation>
    </message>
    <message>
        <source>File Path</source>
        <translation>Ruta del archivo</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Añadir archivos</translation>
    </message>
    <message>
        <source>Remove the selected file</source>
        <translation>Quitar el archivo seleccionado</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Vaciar la lista</translation>
    </message>
    <message>
        <source>Move the selected file up</source>
        <translation>Subir el archivo seleccionado</translation>
    </message>
    <message>
        <source>Move the selected file down</source>
        <translation>Bajar el archivo seleccionado</translation>
    </message>
    <message>
        <source>&amp;Auto Settings</source>
        <translation>&amp;Ajustes automáticos</translation>
    </message>
    <message>
        <source>Other Options:</source>
        <translation>Otras opciones:</translation>
    </message>
    <message>
        <source>Page and image settings</source>
        <translation>Ajustes de página e imagen</translation>
    </message>
    <message>
        <source>Output properties, security and bookmark settings</source>
        <translation>Salida: propiedades, seguridad y marcadores</translation>
    </message>
    <message>
        <source>Click on item to see the preview</source>
        <translation>Haga clic en un elemento para ver la vista previa</translation>
    </message>
    <message>
        <source>Output Settings:</source>
        <translation>Ajustes de salida:</translation>
    </message>
    <message>
        <source>Convert to &amp;single Pdf: </source>
        <translation>&amp;Convertir en un único PDF: </translation>
    </message>
    <message>
        <source>Convert each &amp;image to new Pdf</source>
        <translation>Convertir cada &amp;imagen en un PDF nuevo</translation>
    </message>
    <message>
        <source>Convert each &amp;page to new Pdf</source>
        <translation>Convertir cada &amp;página en un PDF nuevo</translation>
    </message>
    <message>
        <source>(for multipage tiff files.)</source>
        <translation>(para archivos TIFF de varias páginas.)</translation>
    </message>
    <message>
        <source>Convert to PDF</source>
        <translation>Convertir a PDF</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) of the list cannot be read, so nothing was converted: %1.
Remove them from the list and press Convert again.</source>
        <translation>
            <numerusform>%n archivo de la lista no se puede leer, así que no se ha convertido nada: %1.
Quítelo de la lista y pulse Convertir de nuevo.</numerusform>
            <numerusform>%n archivos de la lista no se pueden leer, así que no se ha convertido nada: %1.
Quítelos de la lista y pulse Convertir de nuevo.</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Deteniendo</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Stop the conversion (Esc)</source>
        <translation>Detener la conversión (Esc)</translation>
    </message>
    <message>
        <source>The conversion was stopped.</source>
        <translation>Se ha detenido la conversión.</translation>
    </message>
    <message>
        <source>No PDF file was finished.</source>
        <translation>No se ha terminado ningún archivo PDF.</translation>
    </message>
    <message>
        <source>These PDF files were finished before it and are kept:</source>
        <translation>Estos archivos PDF se terminaron antes y se conservan:</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>y %1 más</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and close the window?</source>
        <translation>Hay una conversión en curso. ¿Detenerla y cerrar la ventana?</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>Scan pages into the list</source>
        <translation>Escanear páginas a la lista</translation>
    </message>
    <message>
        <source>1 scanned page has not been converted: discard it?</source>
        <translation>1 página escaneada no se ha convertido: ¿descartarla?</translation>
    </message>
    <message>
        <source>%1 scanned pages have not been converted: discard them?</source>
        <translation>%1 páginas escaneadas no se han convertido: ¿descartarlas?</translation>
    </message>
    <message>
        <source>Protected</source>
        <translation>Protegido</translation>
    </message>
    <message>
        <source>The PDF files will be protected with a password (Output Settings).</source>
        <translation>Los archivos PDF se protegerán con una contraseña (Ajustes de salida).</translation>
    </message>
    <message>
        <source>PDF/A</source>
        <translation>PDF/A</translation>
    </message>
    <message>
        <source>The PDF files will be archival PDF (PDF/A) (Output Settings).</source>
        <translation>Los archivos PDF serán PDF de archivo (PDF/A) (Ajustes de salida).</translation>
    </message>
    <message>
        <source>Type the name of the PDF file in the box in place of &quot;%1&quot;.</source>
        <translation>Escriba el nombre del archivo PDF en el cuadro en lugar de &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Sca&amp;n</source>
        <translation>&amp;Escanear</translation>
    </message>
    <message>
        <source>&amp;Convert</source>
        <translation>Con&amp;vertir</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm2</name>
    <message>
        <source>Image Size</source>
        <translation>Tamaño de la imagen</translation>
    </message>
    <message>
        <source>Custom...</source>
        <translation>Personalizado...</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Horizontal</translation>
    </message>
    <message>
        <source>Fit with aspect ratio</source>
        <translation>Ajustar manteniendo la proporción</translation>
    </message>
    <message>
        <source>Stretch to page size</source>
        <translation>Estirar al tamaño de la página</translation>
    </message>
    <message>
        <source>Original Size</source>
        <translation>Tamaño original</translation>
    </message>
    <message>
        <source>0 Degree</source>
        <translation>0 grados</translation>
    </message>
    <message>
        <source>90 Degrees</source>
        <translation>90 grados</translation>
    </message>
    <message>
        <source>180 Degrees</source>
        <translation>180 grados</translation>
    </message>
    <message>
        <source>270 Degrees</source>
        <translation>270 grados</translation>
    </message>
    <message>
        <source>Keep original image data when possible</source>
        <translation>Conservar los datos originales de la imagen cuando sea posible</translation>
    </message>
    <message>
        <source>Page size from the image&apos;s resolution</source>
        <translation>Tamaño de página según la resolución de la imagen</translation>
    </message>
    <message>
        <source>Make text searchable (OCR)</source>
        <translation>Hacer el texto buscable (OCR)</translation>
    </message>
    <message>
        <source>Reduce pictures above</source>
        <translation>Reducir las imágenes por encima de</translation>
    </message>
    <message>
        <source> dpi</source>
        <translation> ppp</translation>
    </message>
    <message>
        <source>Top left</source>
        <translation>Arriba a la izquierda</translation>
    </message>
    <message>
        <source>Top centre</source>
        <translation>Arriba en el centro</translation>
    </message>
    <message>
        <source>Top right</source>
        <translation>Arriba a la derecha</translation>
    </message>
    <message>
        <source>Middle left</source>
        <translation>En medio a la izquierda</translation>
    </message>
    <message>
        <source>Middle centre</source>
        <translation>En el centro</translation>
    </message>
    <message>
        <source>Middle right</source>
        <translation>En medio a la derecha</translation>
    </message>
    <message>
        <source>Bottom left</source>
        <translation>Abajo a la izquierda</translation>
    </message>
    <message>
        <source>Bottom centre</source>
        <translation>Abajo en el centro</translation>
    </message>
    <message>
        <source>Bottom right</source>
        <translation>Abajo a la derecha</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Ancho:</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>puntos</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Alto:</translation>
    </message>
    <message>
        <source>Alert!</source>
        <translation>¡Atención!</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Pdf Page Settings</source>
        <translation>Ajustes de la página PDF</translation>
    </message>
    <message>
        <source>Page Size:</source>
        <translation>Tamaño de página:</translation>
    </message>
    <message>
        <source>Orientation:</source>
        <translation>Orientación:</translation>
    </message>
    <message>
        <source>Image Size &amp;&amp; Position</source>
        <translation>Tamaño &amp;&amp; posición de la imagen</translation>
    </message>
    <message>
        <source>Image Size:</source>
        <translation>Tamaño de la imagen:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Posición:</translation>
    </message>
    <message>
        <source>Image Effect &amp;&amp; Rotation</source>
        <translation>Efectos &amp;&amp; rotación de la imagen</translation>
    </message>
    <message>
        <source>Flip Horizontally</source>
        <translation>Voltear horizontalmente</translation>
    </message>
    <message>
        <source>Flip Vertically</source>
        <translation>Voltear verticalmente</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>Negativo</translation>
    </message>
    <message>
        <source>Deskew Image</source>
        <translation>Enderezar la imagen</translation>
    </message>
    <message>
        <source>Image Rotation:</source>
        <translation>Rotación de la imagen:</translation>
    </message>
    <message>
        <source>Clockwise</source>
        <translation>en sentido horario</translation>
    </message>
    <message>
        <source>Image Quality</source>
        <translation>Calidad de la imagen</translation>
    </message>
    <message>
        <source>Compress Image(s)</source>
        <translation>Comprimir imagen(es)</translation>
    </message>
    <message>
        <source>Auto Equalize</source>
        <translation>Ecualización automática</translation>
    </message>
    <message>
        <source>Set JPEG quality</source>
        <translation>Fijar la calidad JPEG</translation>
    </message>
    <message>
        <source>Set JPEG Smooth</source>
        <translation>Fijar el suavizado JPEG</translation>
    </message>
    <message>
        <source>Pictures with more pixels per inch than this, as drawn on their page, are resampled down to it: a much smaller PDF that looks the same on screen and in print. Each picture keeps its place on the page</source>
        <translation>Las imágenes con más píxeles por pulgada que este valor, tal como se dibujan en su página, se remuestrean a este valor: un PDF mucho más pequeño que se ve igual en pantalla y en papel. Cada imagen conserva su lugar en la página</translation>
    </message>
    <message>
        <source>JPEG, PNG and TIFF pages that need no flip, equalisation, colour reduction or deskew go into the PDF as they are: no loss, and as fast as a copy</source>
        <translation>Las páginas JPEG, PNG y TIFF que no necesitan volteo, ecualización, reducción de color ni enderezado entran en el PDF tal cual: sin pérdida y tan rápido como una copia</translation>
    </message>
    <message>
        <source>Recognise the text of every page and lay it, invisible, over the picture, so that it can be searched, selected and copied</source>
        <translation>Reconocer el texto de cada página y colocarlo, invisible, sobre la imagen, para poder buscarlo, seleccionarlo y copiarlo</translation>
    </message>
    <message>
        <source>Image Color</source>
        <translation>Color de la imagen</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Grayscale</source>
        <translation>Escala de grises</translation>
    </message>
    <message>
        <source>Black/White</source>
        <translation>Blanco y negro</translation>
    </message>
    <message>
        <source>Auto calculate threshold</source>
        <translation>Calcular el umbral automáticamente</translation>
    </message>
    <message>
        <source>Maximum entropy threshold</source>
        <translation>Umbral de entropía máxima</translation>
    </message>
    <message>
        <source>Custom Threshold</source>
        <translation>Umbral personalizado</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>* 1 inch = 72 points</source>
        <translation>* 1 pulgada = 72 puntos</translation>
    </message>
    <message>
        <source>Languages:</source>
        <translation>Idiomas:</translation>
    </message>
    <message>
        <source>The text recogniser is not installed</source>
        <translation>El reconocimiento de texto no está instalado</translation>
    </message>
    <message>
        <source>Installed: %1. Join several with +, e.g. eng+deu</source>
        <translation>Instalados: %1. Una varios con +, p. ej. eng+spa</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a black/white threshold: type a whole number from %2 to %3.</source>
        <translation>«%1» no es un umbral de blanco y negro: escriba un número entero de %2 a %3.</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm3</name>
    <message>
        <source>Alert!</source>
        <translation>¡Atención!</translation>
    </message>
    <message>
        <source>Property, Security &amp; Bookmark settings </source>
        <translation>Ajustes de propiedades, seguridad y marcadores </translation>
    </message>
    <message>
        <source>Editable item:</source>
        <translation>Elementos editables:</translation>
    </message>
    <message>
        <source>PDF Author</source>
        <translation>Autor del PDF</translation>
    </message>
    <message>
        <source>PDF Title</source>
        <translation>Título del PDF</translation>
    </message>
    <message>
        <source>PDF Subject</source>
        <translation>Asunto del PDF</translation>
    </message>
    <message>
        <source>PDF Keywords</source>
        <translation>Palabras clave del PDF</translation>
    </message>
    <message>
        <source>Non-editable item:</source>
        <translation>Elementos no editables:</translation>
    </message>
    <message>
        <source>Pdf Creator</source>
        <translation>Creador del PDF</translation>
    </message>
    <message>
        <source>Pdf Producer</source>
        <translation>Productor del PDF</translation>
    </message>
    <message>
        <source>Add Security</source>
        <translation>Añadir seguridad</translation>
    </message>
    <message>
        <source>PDF Open Password</source>
        <translation>Contraseña de apertura</translation>
    </message>
    <message>
        <source>PDF Restrictions Password</source>
        <translation>Contraseña de restricciones</translation>
    </message>
    <message>
        <source>Allow PDF Printing</source>
        <translation>Permitir imprimir</translation>
    </message>
    <message>
        <source>High Resolution</source>
        <translation>Alta resolución</translation>
    </message>
    <message>
        <source>Low Resolution</source>
        <translation>Baja resolución</translation>
    </message>
    <message>
        <source>Allow Content Copy</source>
        <translation>Permitir copiar el contenido</translation>
    </message>
    <message>
        <source>Allow Change</source>
        <translation>Permitir cambios</translation>
    </message>
    <message>
        <source>Allow Add Annotations</source>
        <translation>Permitir añadir anotaciones</translation>
    </message>
    <message>
        <source>Allow Form Filling</source>
        <translation>Permitir rellenar formularios</translation>
    </message>
    <message>
        <source>Allow Content Copying for Accessibility</source>
        <translation>Permitir copiar el contenido para accesibilidad</translation>
    </message>
    <message>
        <source>Allow Assemble Document</source>
        <translation>Permitir ensamblar el documento</translation>
    </message>
    <message>
        <source>Add Outline (bookmark)</source>
        <translation>Añadir esquema (marcadores)</translation>
    </message>
    <message>
        <source>Use file name without file extension as bookmark title</source>
        <translation>Usar el nombre del archivo sin extensión como título del marcador</translation>
    </message>
    <message>
        <source>Use file name as bookmark title</source>
        <translation>Usar el nombre del archivo como título del marcador</translation>
    </message>
    <message>
        <source>Show the bookmark panel on initial view</source>
        <translation>Mostrar el panel de marcadores al abrir</translation>
    </message>
    <message>
        <source>Output Properties</source>
        <translation>Propiedades de salida</translation>
    </message>
    <message>
        <source>Output Security</source>
        <translation>Seguridad de salida</translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <translation>Marcadores</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1.</source>
        <translation>No se pudieron guardar los ajustes en %1.</translation>
    </message>
    <message>
        <source>Please select password.</source>
        <translation>Seleccione una contraseña.</translation>
    </message>
    <message>
        <source>No open password provided.</source>
        <translation>No se ha indicado ninguna contraseña de apertura.</translation>
    </message>
    <message>
        <source>No owner password provided.</source>
        <translation>No se ha indicado ninguna contraseña de propietario.</translation>
    </message>
    <message>
        <source>Archival PDF (PDF/A)</source>
        <translation>PDF de archivo (PDF/A)</translation>
    </message>
    <message>
        <source>Not available with Add Security: a PDF/A file cannot be encrypted.</source>
        <translation>No disponible con «Añadir seguridad»: un archivo PDF/A no se puede cifrar.</translation>
    </message>
    <message>
        <source>Not available with Archival PDF (PDF/A): a PDF/A file cannot be encrypted.</source>
        <translation>No disponible con «PDF de archivo (PDF/A)»: un archivo PDF/A no se puede cifrar.</translation>
    </message>
    <message>
        <source>An archival PDF (PDF/A) cannot be encrypted: turn off Archival PDF (PDF/A) or Add Security.</source>
        <translation>Un PDF de archivo (PDF/A) no se puede cifrar: desactive «PDF de archivo (PDF/A)» o «Añadir seguridad».</translation>
    </message>
</context>
<context>
    <name>pictavo::TForm5</name>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Image files to PDF documents</source>
        <translation>De archivos de imagen a documentos PDF</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>pictavo::ThumbnailView</name>
    <message>
        <source>This picture cannot be read</source>
        <translation>Esta imagen no se puede leer</translation>
    </message>
</context>
<context>
    <name>pictavo::WindowConversionHost</name>
    <message>
        <source>These pictures would give PDF files of the same name, one replacing the other, so nothing was converted:</source>
        <translation>Estas imágenes darían archivos PDF con el mismo nombre, uno reemplazando al otro, así que no se convirtió nada:</translation>
    </message>
    <message>
        <source>Rename one of them or convert them in separate runs.</source>
        <translation>Cambie el nombre de una de ellas o conviértalas por separado.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>y %1 más</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF file(s) in the chosen folder would be replaced:</source>
        <translation>
            <numerusform>%n archivo PDF de la carpeta elegida se reemplazaría:</numerusform>
            <numerusform>%n archivos PDF de la carpeta elegida se reemplazarían:</numerusform>
        </translation>
    </message>
    <message>
        <source>No PDF file can be written in the folder %1: %2.
Choose another folder.</source>
        <translation>No se puede escribir ningún archivo PDF en la carpeta %1: %2.
Elija otra carpeta.</translation>
    </message>
</context>
</TS>
