// The register's screens read times through the till's one time module.
export * from '$lib/services/time';
