/**
 * What the cashier reads instead of the database's or the system's own English.
 * The backend answers such a text unchanged (and writes it to the till's log);
 * here it becomes a Hungarian sentence that says what to do. Every other error
 * text, the commands' own Hungarian ones included, passes untouched, so the
 * callers that test a text ("kassza zárva") still see it. The sentences speak
 * of the till's own file and disk: an answer of the back office quoted in an
 * error is the back office's trouble and stays in its own words.
 */

const DISK_FULL =
	'A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.';
const READ_ONLY =
	'A kassza nem írhat az adatfájljába, mert az csak olvasható. Ellenőrizze az adatmappa jogosultságait, majd indítsa újra a programot.';
const DAMAGED =
	'A kassza adatfájlja megsérült, ezért a művelet nem sikerült. Ne rögzítsen több eladást ezen a gépen: zárja be a programot, és értesítse a rendszergazdát.';
const BUSY =
	'A kassza adatfájlját most egy másik program foglalja. Várjon néhány másodpercet, majd próbálja újra; ha a hiba ismétlődik, zárja be a kassza többi példányát.';
const DISK_ERROR =
	'A kassza nem tudta olvasni vagy írni az adatfájlját (lemezhiba). Próbálja újra; ha a hiba ismétlődik, értesítse a rendszergazdát.';
const NO_FILE =
	'A kassza nem tudja megnyitni az adatfájlját. Ellenőrizze, hogy az adatmappa elérhető-e, majd indítsa újra a programot.';

/** Pieces of SQLite's and the system's texts, each with the sentence shown in its place. */
const FOREIGN: ReadonlyArray<readonly [string, string]> = [
	['database or disk is full', DISK_FULL],
	['No space left on device', DISK_FULL],
	['Disk quota exceeded', DISK_FULL],
	['attempt to write a readonly database', READ_ONLY],
	['Read-only file system', READ_ONLY],
	['database disk image is malformed', DAMAGED],
	['file is not a database', DAMAGED],
	['database is locked', BUSY],
	['database table is locked', BUSY],
	['disk I/O error', DISK_ERROR],
	['unable to open database file', NO_FILE]
];

/**
 * Where a back-office answer begins inside an error text. The commands quote
 * the back office after their own words: "… sikertelen: ", "… sikertelen (404
 * Not Found): ", "Szerver hiba (500 Internal Server Error): ", the catalogue
 * download's "HTTP 503 Service Unavailable: ", and after the words that say its
 * answer could not be read. Whatever follows is the back office's.
 */
const BACK_OFFICE_QUOTE: readonly RegExp[] = [
	/sikertelen(?: \(\d{3}[^)]*\))?: /,
	/^Szerver hiba \(\d{3}[^)]*\): /,
	/^HTTP \d{3}[^:]*: /,
	/^(?:JSON decode error \(len \d+\)|JSON dekódolási hiba|JSON hiba|error decoding response body|Érvénytelen számla válasz): /
];

/** The part of an error text that is the till's own: all of it, or what comes before a back-office answer. */
function tillsOwnWords(text: string): string {
	let end = text.length;
	for (const quote of BACK_OFFICE_QUOTE) {
		const found = quote.exec(text);
		if (found) end = Math.min(end, found.index + found[0].length);
	}
	return text.slice(0, end);
}

/** The label prints' own English beginnings; the reason after them is already Hungarian. */
const LABEL_FILE = ['Failed to write temp label HTML: ', 'Failed to write label HTML: '];

/** The cashier's sentence for an error text; the text itself when it needs none. */
export function cashierText(text: string): string {
	const own = tillsOwnWords(text);
	for (const [piece, sentence] of FOREIGN) if (own.includes(piece)) return sentence;
	const start = LABEL_FILE.find((beginning) => text.startsWith(beginning));
	if (start !== undefined) {
		const why = text.slice(start.length).trim();
		return `A címke nem nyomtatható, mert az ideiglenes címkefájl nem menthető${why ? `: ${why}` : ''}.`;
	}
	return text;
}

/**
 * A command's rejection as the caller should get it: a text is put into the
 * cashier's words; anything else (an Error, a value) is passed on as it came.
 */
export function cashierError(error: unknown): unknown {
	if (typeof error !== 'string') return error;
	const shown = cashierText(error);
	if (shown !== error) console.warn(`[api] "${error}" shown to the cashier as: ${shown}`);
	return shown;
}
