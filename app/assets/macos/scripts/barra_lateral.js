// Adds a folder to the favourites of the file manager's sidebar, once.
// osascript -l JavaScript barra_lateral.js <folder>
ObjC.import('Foundation');
ObjC.import('CoreServices');

function run(argv) {
    if (argv.length < 1) return;
    const url = $.NSURL.fileURLWithPath(argv[0]);
    const lista = $.LSSharedFileListCreate($.kCFAllocatorDefault, $.kLSSharedFileListFavoriteItems, null);
    if (!lista) return;

    // Already there: nothing to do.
    const elementos = ObjC.castRefToObject($.LSSharedFileListCopySnapshot(lista, null));
    const destino = url.path.js;
    for (let k = 0; k < elementos.count; k++) {
        const elemento = elementos.objectAtIndex(k);
        const actual = $.LSSharedFileListItemCopyResolvedURL(elemento, 0, null);
        if (actual && ObjC.castRefToObject(actual).path.js === destino) return;
    }
    $.LSSharedFileListInsertItemURL(lista, $.kLSSharedFileListItemLast, null, null, url, null, null);
}
