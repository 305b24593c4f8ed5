(() => {
  if (window.__POS_SHELL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesko_pos;
  if (!handler) return;
  // Bound now, so a page script that replaces messageHandlers or JSON later cannot intercept calls.
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse.bind(JSON);
  const stringify = JSON.stringify.bind(JSON);
  const text = (e) => (e instanceof Error ? e.message : String(e));
  // A large answer comes in parts, each asked for once the one before has
  // been taken: between two parts the page and every other call's answer get
  // their turn. A list's parts are lists of whole records, parsed as they come.
  async function takeParts(id, list) {
    const rows = [];
    const texts = [];
    const ask = () => post(stringify({ part: id }));
    let coming = ask();
    for (;;) {
      const part = await coming;
      if (typeof part !== "string") throw "no answer";
      if (part.charCodeAt(0) === 33) throw part.slice(1);
      if (part === ".") break;
      // The next part is on its way while this one is parsed.
      coming = ask();
      if (list) {
        const some = parse(part.slice(1));
        for (let i = 0; i < some.length; ++i) rows.push(some[i]);
      } else {
        texts.push(part.slice(1));
      }
    }
    return list ? rows : parse(texts.join(""));
  }
  // The shell answers with text: a result as its JSON text, parsed here, in
  // the page, so even a catalog-sized answer is built only once; an error as
  // "!" followed by its text; a large answer as "~L" or "~T" and its number,
  // to be taken in parts. No JSON text begins with "!" or "~".
  function settle(reply) {
    if (typeof reply !== "string") return Promise.reject("no answer");
    const first = reply.charCodeAt(0);
    if (first === 33) return Promise.reject(reply.slice(1));
    try {
      if (first === 126) return takeParts(Number(reply.slice(2)), reply[1] === "L").catch((e) => Promise.reject(text(e)));
      return parse(reply);
    } catch (e) {
      return Promise.reject(text(e));
    }
  }
  // While a call waits, the page says so now and then: the shell answers a
  // call with a value made in the JavaScript context of its message, which
  // WebKit keeps only while messages keep coming. One let go under a waiting
  // call leaves its answer made in a dead context, and the shell's heap broken.
  let waiting = 0;
  let keepAlive = null;
  const still = () => post(stringify({ still: true })).catch(() => {});
  function invoke(cmd, args, options) {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = stringify(bytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    if (waiting++ === 0) keepAlive = setInterval(still, 3000);
    const done = () => {
      if (--waiting === 0) clearInterval(keepAlive);
    };
    return post(message).then(
      (reply) => { done(); return settle(reply); },
      (e) => { done(); return Promise.reject(text(e)); },
    );
  }
  Object.defineProperty(window, "__POS_SHELL__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
