// The window renders the app itself from the single fallback page; nothing is
// rendered ahead of time, and screens fetch their data once mounted.
export const ssr = false;
export const prerender = false;
