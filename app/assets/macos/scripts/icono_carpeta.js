// Gives a folder an image as its custom icon.
// osascript -l JavaScript icono_carpeta.js <folder> <image>
ObjC.import('AppKit');

function run(argv) {
    if (argv.length < 2) return;
    const carpeta = argv[0];
    const imagen = $.NSImage.alloc.initWithContentsOfFile(argv[1]);
    if (!imagen || imagen.isNil()) return;
    $.NSWorkspace.sharedWorkspace.setIconForFileOptions(imagen, carpeta, 0);
}
