// Automation runs only: keeps the page's policy violations where a test can read them.
(() => {
  const seen = [];
  Object.defineProperty(window, "__POS_CSP_VIOLATIONS__", { value: seen });
  document.addEventListener("securitypolicyviolation", (e) => {
    seen.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
})();
