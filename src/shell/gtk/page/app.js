// Stand-in front end until the real one is built into ui/build.
export function start(root) {
  const shell = window.__POS_SHELL__ ? "asztali alkalmazás" : "böngésző";
  root.innerHTML = "";
  const h = document.createElement("h1");
  h.textContent = "Vesko POS";
  const p = document.createElement("p");
  p.textContent = "Pénztár – " + shell;
  root.append(h, p);
  document.documentElement.dataset.ready = "1";
}
