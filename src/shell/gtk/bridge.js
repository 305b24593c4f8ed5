(() => {
  if (window.__POS_SHELL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesko_pos;
  if (!handler) return;
  // Bound now, so a page script that replaces messageHandlers or JSON later cannot intercept calls.
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse.bind(JSON);
  const stringify = JSON.stringify.bind(JSON);
  const text = (e) => (e instanceof Error ? e.message : String(e));
  // Lets the page's other work (other answers among it) run before going on.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  const pause = () => new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
  // A list of the whole catalog arrives with every record after the first on
  // a line of its own (a line break appears nowhere else in the shell's JSON
  // text): it is parsed a slice of lines at a time, so the page stays
  // responsive and the other calls' answers get through meanwhile.
  const SLICE = 1 << 20;
  async function parseInSlices(reply) {
    const out = [];
    let start = 1;
    while (start < reply.length - 1) {
      let end = reply.indexOf(",\n", start + SLICE);
      if (end < 0) end = reply.length - 1;
      const part = parse("[" + reply.slice(start, end) + "]");
      for (let i = 0; i < part.length; ++i) out.push(part[i]);
      start = end + 2;
      if (start < reply.length - 1) await pause();
    }
    return out;
  }
  // The shell answers with text: a result as its JSON text, parsed here, in
  // the page, so even a catalog-sized answer is built only once; an error as
  // "!" followed by its text, which no JSON text begins with.
  function settle(reply) {
    if (typeof reply !== "string") return Promise.reject("no answer");
    if (reply.charCodeAt(0) === 33) return Promise.reject(reply.slice(1));
    try {
      if (reply.length > 2 * SLICE && reply.charCodeAt(0) === 91 && reply.indexOf(",\n") > 0)
        return parseInSlices(reply).catch((e) => Promise.reject(text(e)));
      return parse(reply);
    } catch (e) {
      return Promise.reject(text(e));
    }
  }
  function invoke(cmd, args, options) {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = stringify(bytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(settle, (e) => Promise.reject(text(e)));
  }
  Object.defineProperty(window, "__POS_SHELL__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
