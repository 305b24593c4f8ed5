(() => {
  if (window.__POS_SHELL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesko_pos;
  if (!handler) return;
  // Bound now, so a page script that replaces messageHandlers later cannot intercept calls.
  const post = handler.postMessage.bind(handler);
  const text = (e) => (e instanceof Error ? e.message : String(e));
  function invoke(cmd, args, options) {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(
      (reply) => (reply && reply.ok ? reply.value : Promise.reject(reply ? reply.error : "no answer")),
      (e) => Promise.reject(text(e)),
    );
  }
  Object.defineProperty(window, "__POS_SHELL__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
