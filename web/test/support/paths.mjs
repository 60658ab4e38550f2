// Where the tests find what the build made: BUILD (the build folder, build/ by default).
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const build = path.resolve(root, process.env.BUILD ?? "build");

export const paths = {
    root,
    build,
    wasm: (variant) => path.join(build, "web", "engine", `velmora-${variant}.wasm`),
    chainDriver: path.join(build, "tests", "web", "velmora_chain_driver"),
    renderer: path.join(build, "tools", "velmora-render"),
    page: path.join(build, "web"),
    screenshots: path.join(build, "screenshots"),
};
